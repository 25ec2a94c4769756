// Member extraction and output: selection, output paths, the password
// check, the byte reader and the output buffer that the DEFLATE decoder
// shares, the stored copy, the time stamp and the CRC-32 comparison.
//
// Names from the archive decide paths, so they are outside input: a kept
// path that climbs out of OutputFolder (a ".." component, an absolute,
// drive-qualified or UNC name), a base name "." or ".." (kept path or
// not), a name with a colon anywhere (a drive, or an NTFS stream of
// another file), a name flagged UTF-8 that has no exact ANSI form, and a
// path that does not fit MAX_PATH are refused with message 1030 before
// anything is created. So is a name that is a Windows device name in any
// component ("nul.txt", "a/COM1/b"): it would open the device instead of
// a file.
//
// A member whose check fails (CRC-32, a decoder that gives up, a streamed
// member's descriptor) is left as an unfinished one: its file is still
// open when the run stops, and the exit point deletes it, rather than a
// damaged file stamped with the member's date taking the place of a good
// one.
#include "engine.h"
#include "inflate.h"
#include "devicename.h"
#include "namescan.h"
#include "msgtext.h"
#include <string.h>

unsigned char* InputPos;
long InputCount;
unsigned char* OutputPos;
long OutputCount;
uint32_t RemainingCompressed;

// A streamed member's data has no size: the reads go on until its stream
// ends, or the file does.
#define UNBOUNDED_DATA 0xFFFFFFFFu

// The current member's output goes to a file (not in test mode, and not a
// streamed member decoded only to find its end).
static int WritingFile;
// A streamed member with SkipEmpty: its size is known only at its end, so
// its file is made only once a byte comes.
static int CreateOnFirstOutput;
// Compressed bytes read for the member (its encryption header not
// included), and output bytes produced.
static uint32_t CompressedRead;
static uint64_t OutputTotal;
// The next chunk of a streamed member: what the decoder reads beyond its
// stream is read again for the records after it, so the chunks start small
// and grow, and an archive of many small streamed members is not read a
// full chunk per member.
#define FIRST_STREAMED_CHUNK 4096
static UINT StreamedChunk;

// Either folder separator of a stored name.
static int IsSeparator(char c)
{
    return IsNameSeparator(c);
}

// The part after the last separator, looking from the second character on.
// Names are walked by character (NextNameChar): in a double-byte code page
// the second byte of a character may be a backslash ("表.txt").
const char* BaseName(const char* path)
{
    const char* base = path;
    if (*path)
        for (const char* p = NextNameChar(path); *p; p = NextNameChar(p))
            if (IsSeparator(*p))
                base = p + 1;
    return base;
}

// Whether a path component consists of dots and spaces only, with at
// least minDots dots. Windows drops trailing dots and spaces from a
// component, so ".. " and "..." reach the parent folder as ".." does.
static int IsDotsComponent(const char* start, const char* end, int minDots)
{
    int dots = 0;
    if (start == end)
        return 0;
    for (const char* p = start; p < end; p++) {
        if (*p == '.')
            dots++;
        else if (*p != ' ')
            return 0;
    }
    return dots >= minDots;
}

// Whether one component of a name to be created below OutputFolder is
// refused: a folder component of two or more dots (and blanks) climbs out,
// a last one of dots names a folder (Windows takes "d\." for "d" and would
// create the file d), and a device name in any component would open the
// device. The folder components reach the system as stored; the last one
// after its conversion from OEM to ANSI (MakeOutputFileName), so that is
// the form tested for a device. A name that was UTF-8 is in ANSI already.
static int IsRefusedComponent(const char* component, size_t length, int last, void*)
{
    if (IsDotsComponent(component, component + length, last ? 1 : 2))
        return 1;
    if (!last)
        return IsDeviceName(component, length);
    char converted[MAX_PATH];
    if (length >= sizeof converted)
        return 0;  // too long for any path; refused as such by the caller
    memcpy(converted, component, length);
    converted[length] = 0;
    if (!MemberNameInAnsi)
        OemToCharA(converted, converted);
    return IsDeviceName(converted, strlen(converted));
}

// Whether a stored name, kept with its folders or as its base name, stays
// below OutputFolder, names a file and opens no device. A colon makes a
// name drive-qualified, or names a stream of another file.
static int IsSafeOutputName(const char* name)
{
    if (Request->KeepPaths) {
        if (IsSeparator(name[0]))
            return 0;  // absolute, or UNC
    } else if (IsSeparator(name[0])) {
        name++;  // BaseName looks from the second character: "/x" stays "/x"
    }
    if (strchr(name, ':'))
        return 0;
    return !WalkPathComponents(name, IsRefusedComponent, NULL);
}

// Whether the member named in OutputPath is on the include list.
static int IsIncluded(void)
{
    if (!Request->IncludeList)
        return 1;
    for (IncludeEntry* entry = Request->IncludeList; entry; entry = entry->NextEntry) {
        for (char* p = OutputPath; *p; p = (char*)NextNameChar(p))
            if (*p == '\\')
                *p = '/';
        if (lstrcmpiA(entry->EntryName, OutputPath) == 0)
            return 1;
    }
    return 0;
}

// Turns the stored name in OutputPath into the member's output path. A
// kept path enters OutputFolder without its first character when that is
// a separator, as writers of absolute paths mean it.
static void BuildOutputPath(void)
{
    const char* folder = Request->OutputFolder;
    const char* name = Request->KeepPaths ? OutputPath + IsSeparator(OutputPath[0])
                                          : BaseName(OutputPath);
    if (MemberNameUnconvertible)
        FailWithMessage(1030, OutputPath);
    if (!IsSafeOutputName(name))
        FailWithMessage(1030, OutputPath);
    size_t folderLength = strlen(folder);
    int addSeparator = folderLength && !EndsWithNameSeparator(folder);
    size_t nameLength = strlen(name);
    if (folderLength + addSeparator + nameLength >= MAX_PATH)
        FailWithMessage(1030, OutputPath);
    char path[MAX_PATH];
    memcpy(path, folder, folderLength);
    if (addSeparator)
        path[folderLength++] = '\\';
    memcpy(path + folderLength, name, nameLength + 1);
    memcpy(OutputPath, path, folderLength + nameLength + 1);
    for (char* p = OutputPath; *p; p = (char*)NextNameChar(p))
        if (*p == '/')
            *p = '\\';
}

// Decides whether the current member is extracted; builds its output path.
int SelectMember(void)
{
    if (EndsWithNameSeparator(OutputPath))
        return 0;  // a folder entry: the engine creates no folders
    // A streamed member's size is known only at its end (ExtractMember).
    if (Request->SkipEmpty && !StreamedMember && RecordLong(MemberHeader, HDR_UNCOMPRESSED) == 0)
        return 0;
    if (TestMode)
        return 1;
    if (!IsIncluded())
        return 0;
    BuildOutputPath();
    return 1;
}

// Loads the member's next chunk, decrypted; 0 at the end of its data.
unsigned FillInput(void)
{
    if (RemainingCompressed == 0 || PendingExit) {
        InputCount = 0;
        return 0;
    }
    UINT limit = IO_BLOCK_SIZE;
    if (StreamedMember) {
        limit = StreamedChunk;
        if (StreamedChunk < IO_BLOCK_SIZE / 2)
            StreamedChunk *= 2;
        else
            StreamedChunk = IO_BLOCK_SIZE;
    }
    UINT asked = RemainingCompressed < limit ? RemainingCompressed : limit;
    UINT got = ReadArchiveBytes(InputBuffer, asked);
    if (got != asked) {
        // A streamed member's data ends where its stream does, or at the
        // latest where the file does; a stream cut short there is the
        // decoder's to tell.
        if (StreamedMember && got != (UINT)HFILE_ERROR) {
            RemainingCompressed = got;
        } else {
            InputCount = 0;
            ShowReadError();
            StopRun(RESULT_FAILED);
            return 0;  // only inside the decoder: it winds down, then the run stops
        }
        if (got == 0) {
            InputCount = 0;
            return 0;
        }
    }
    CompressedRead += got;
    ReportProgress(0, got);
    if (PendingExit) {
        InputCount = 0;
        return 0;
    }
    RemainingCompressed -= got;
    InputPos = InputBuffer;
    if (EncryptedMember)
        DecryptBuffer(InputBuffer, got);
    InputCount = (long)got - 1;
    return got;
}

// CRC and, when the member is written, the write of the bytes in
// OutputBuffer, into a file made now when it waited for its first byte.
static void WriteOutputBlock(void)
{
    UpdateCrc(OutputBuffer, (size_t)OutputCount);
    OutputTotal += (uint64_t)OutputCount;
    if (!WritingFile)
        return;
    if (OutputFile == HFILE_ERROR) {
        CreateOutputFile();
        if (PendingExit)
            return;
    }
    CheckWrite(_lwrite(OutputFile, (LPCSTR)OutputBuffer, (UINT)OutputCount));
}

// Passes OutputBuffer on (CRC-32, file) and empties it.
void FlushOutput(void)
{
    if (!PendingExit)
        WriteOutputBlock();
    OutputCount = 0;
    OutputPos = OutputBuffer;
}

// The stored copy: what ReadByte would deliver one byte at a time, moved a
// run at a time, with the same fills and flushes in the same order. A whole
// chunk that meets an empty output block becomes that block: the two
// buffers trade places instead of the bytes moving.
static void CopyStored(void)
{
    for (;;) {
        if (InputCount == 0) {
            if (FillInput() == 0)
                return;
            InputCount++;  // FillInput left one byte for its caller to take
        }
        if (OutputCount == 0 && InputCount == IO_BLOCK_SIZE && InputPos == InputBuffer) {
            unsigned char* chunk = InputBuffer;
            InputBuffer = OutputBuffer;
            OutputBuffer = chunk;
            InputPos = InputBuffer;
            InputCount = 0;
            OutputPos = OutputBuffer + IO_BLOCK_SIZE;
            OutputCount = IO_BLOCK_SIZE;
            FlushOutput();
            continue;
        }
        long room = IO_BLOCK_SIZE - OutputCount;
        long run = InputCount < room ? InputCount : room;
        memcpy(OutputPos, InputPos, (size_t)run);
        OutputPos += run;
        InputPos += run;
        OutputCount += run;
        InputCount -= run;
        if (OutputCount == IO_BLOCK_SIZE)
            FlushOutput();
    }
}

// Runs the decoder over the member's data; its result (0 when whole).
static int InflateMember(void)
{
    Decoding = 1;
    int result = Inflate();
    Decoding = 0;
    if (PendingExit)
        AbortExtraction(PendingExit);
    // Lack of memory for the decoder's tables is no damage of the member:
    // the run stops as for the engine's own buffers, and the member's
    // cut-short file is deleted.
    if (result == INFLATE_OUT_OF_MEMORY)
        FailWithMessage(1035);
    return result;
}

// Stamps OutputFile with the member's DOS date and time, taken as local
// time. A date or time that does not exist (date 0, month 13, hour 24,
// minute 60, ...) fails the conversion; the file then keeps the time of
// its writing, rather than a zeroed local time moved by the zone's bias.
static void SetOutputFileTime(void)
{
    FILETIME local, utc;
    if (!DosDateTimeToFileTime((WORD)RecordWord(MemberHeader, HDR_DATE),
                               (WORD)RecordWord(MemberHeader, HDR_TIME), &local))
        return;
    if (!LocalFileTimeToFileTime(&local, &utc))
        return;
    SetFileTime((HANDLE)(INT_PTR)OutputFile, NULL, NULL, &utc);
}

// A size field of a data descriptor, 4 or 8 bytes.
static uint64_t DescriptorSize(const unsigned char* field, unsigned width)
{
    uint64_t value = RecordLong(field, 0);
    if (width == 8)
        value |= (uint64_t)RecordLong(field, 4) << 32;
    return value;
}

// Reads the data descriptor that follows a streamed member's stream. Its
// signature is optional, so four bytes equal to it are the signature,
// unless the member's own CRC-32 has that value and the next four bytes
// do not repeat it (then they were the CRC-32 of a descriptor without
// one).
static void ReadStreamedDescriptor(uint32_t computed, uint32_t* crc, uint64_t* compressed,
                                   uint64_t* uncompressed)
{
    unsigned char bytes[4 + 4 + 8 + 8];
    unsigned width = Zip64Member ? 8 : 4;
    ReadArchive(bytes, 8);
    int signature = RecordLong(bytes, 0) == SIG_DATA_DESCRIPTOR &&
                    !(computed == SIG_DATA_DESCRIPTOR && RecordLong(bytes, 4) != SIG_DATA_DESCRIPTOR);
    unsigned at = signature ? 4 : 0;
    ReadArchive(bytes + 8, at + 4 + 2 * width - 8);
    *crc = RecordLong(bytes, at);
    *compressed = DescriptorSize(bytes + at + 4, width);
    *uncompressed = DescriptorSize(bytes + at + 4 + width, width);
    DescriptorRead = 1;
}

// After a streamed member's stream: moves the archive back to the stream's
// end, over what the decoder read beyond it (the rest of the chunk and
// the bytes it took that the stream did not use), and returns the
// member's compressed size, encryption header included. After a decoder
// that gave up, this is only near where it stopped.
static uint32_t EndStreamedData(void)
{
    uint32_t unread = (uint32_t)InputCount + UnusedInputBytes();
    if (unread > CompressedRead)
        unread = CompressedRead;
    InputCount = 0;
    if (unread && SeekArchive(-(LONG)unread, FILE_CURRENT) == HFILE_ERROR)
        ReportReadError();
    TakeBackProgress(unread);
    return CompressedRead - unread + (EncryptedMember ? 12 : 0);
}

// Checks a streamed member against its data descriptor, and leaves the
// archive right after the descriptor. A decoder that gave up leaves no
// end to find the descriptor by: asked for integrity that is damage;
// without, the walk's scan takes over where the decoder stopped.
static void CheckStreamedMember(int decoderResult, uint32_t computed)
{
    uint32_t compressed = EndStreamedData();
    if (decoderResult != 0) {
        if (Request->CrcCheck == 1)
            FailWithMessage(1038, OutputPath);
        return;
    }
    uint32_t crc;
    uint64_t storedCompressed, storedUncompressed;
    ReadStreamedDescriptor(computed, &crc, &storedCompressed, &storedUncompressed);
    if (Request->CrcCheck != 1)
        return;
    // Sizes that do not match say the descriptor is not this member's, so
    // they come first: its CRC-32 would mean nothing.
    if (storedCompressed != compressed || storedUncompressed != OutputTotal)
        FailWithMessage(1034);
    if (crc != computed)
        FailWithMessage(1033, OutputPath, (unsigned long)computed, (unsigned long)crc);
}

// The CRC-32 of the data descriptor that follows a member with flag bit 3
// whose header has its sizes but CRC-32 0 (bsdtar writes its members so),
// read where the descriptor lies, at the compressed size's end of the
// data, and the archive left where it was. Its sizes must be the header's,
// else it is not this member's descriptor: 0 then, and when there is none.
static int ReadTrailingDescriptorCrc(uint32_t computed, uint32_t* crc)
{
    unsigned char bytes[4 + 4 + 8 + 8];
    unsigned width = Zip64Member ? 8 : 4;
    if (RemainingCompressed > 0x7FFFFFFFu)  // beyond one seek step
        return 0;
    LONG ahead = (LONG)RemainingCompressed;
    if (ahead && SeekArchive(ahead, FILE_CURRENT) == HFILE_ERROR)
        return 0;
    UINT got = ReadArchiveBytes(bytes, sizeof bytes);
    if (got == (UINT)HFILE_ERROR)
        got = 0;
    if (SeekArchive(-(LONG)(got + (UINT)ahead), FILE_CURRENT) == HFILE_ERROR)
        ReportReadError();
    if (got < 8)
        return 0;
    int signature = RecordLong(bytes, 0) == SIG_DATA_DESCRIPTOR &&
                    !(computed == SIG_DATA_DESCRIPTOR && RecordLong(bytes, 4) != SIG_DATA_DESCRIPTOR);
    unsigned at = signature ? 4 : 0;
    if (got < at + 4 + 2 * width)
        return 0;
    if (DescriptorSize(bytes + at + 4, width) != RecordLong(MemberHeader, HDR_COMPRESSED) ||
        DescriptorSize(bytes + at + 4 + width, width) != RecordLong(MemberHeader, HDR_UNCOMPRESSED))
        return 0;
    *crc = RecordLong(bytes, at);
    return 1;
}

// Checks a member against its local header. Asked for integrity, a
// decoder that gave up is damage even when its cut-short output happens
// to match the stored CRC-32; the message then names the damage, not two
// equal values as a mismatch. A header CRC-32 of 0 with flag bit 3 is a
// placeholder: the descriptor's is the stored one, and without a
// descriptor that fits the member there is none to hold it against.
static void CheckMember(int decoderResult, uint32_t computed)
{
    uint32_t stored = RecordLong(MemberHeader, HDR_CRC);
    if (Request->CrcCheck != 1)
        return;
    if (HasDataDescriptor && stored == 0 && computed != 0 &&
        !ReadTrailingDescriptorCrc(computed, &stored))
        FailWithMessage(1034);
    if (computed != stored)
        FailWithMessage(1033, OutputPath, (unsigned long)computed, (unsigned long)stored);
    if (decoderResult != 0)
        FailWithMessage(1038, OutputPath);
}

// Extracts the current member, positioned at its data; writeFile 0
// decodes it only (test mode, or a streamed member stepped over). The
// checks run while the file is still open, so that a failing one leaves
// it to the exit point to delete.
static void ExtractMember(int writeFile)
{
    int decoderResult = 0;
    CrcValue = 0xFFFFFFFFu;
    InputCount = 0;
    OutputCount = 0;
    OutputPos = OutputBuffer;
    CompressedRead = 0;
    OutputTotal = 0;
    StreamedChunk = FIRST_STREAMED_CHUNK;
    WritingFile = writeFile;
    CreateOnFirstOutput = writeFile && StreamedMember && Request->SkipEmpty;
    unsigned method = RecordWord(MemberHeader, HDR_METHOD);
    // A method the engine cannot decode is refused before anything is made
    // of the member: created first, an earlier installation's copy would be
    // truncated, then deleted with the failure.
    if (method != METHOD_DEFLATED && method != METHOD_STORED)
        FailWithMessage(1032);
    // The announcement serves the queue and takes a cancel confirmed since
    // the last report. It comes before the file is created for the same
    // reason: a cancel must never cost the earlier copy of a member of which
    // not a byte was written. A streamed member only stepped over is not
    // announced.
    if (method == METHOD_STORED || writeFile || TestMode)
        AnnounceMember();
    if (writeFile && !CreateOnFirstOutput)
        CreateOutputFile();
    if (method == METHOD_DEFLATED) {
        // A streamed member whose descriptor says CRC-32 0 and no bytes
        // either way is an empty file. The decoder is not asked, as it would
        // give up on no input and make the member look damaged.
        if (!EmptyStreamedMember)
            decoderResult = InflateMember();
    } else {
        CopyStored();
    }
    if (OutputCount > 0)
        WriteOutputBlock();
    uint32_t computed = ~CrcValue;
    if (StreamedMember)
        CheckStreamedMember(decoderResult, computed);
    else
        CheckMember(decoderResult, computed);
    if (OutputFile != HFILE_ERROR) {
        SetOutputFileTime();
        _lclose(OutputFile);
        OutputFile = HFILE_ERROR;
    }
}

// Whether a stored member's two sizes disagree (the compressed one holds
// the 12 bytes of an encryption header too): its copy would be its
// compressed data, whatever the other size says.
static int StoredSizesDiffer(void)
{
    uint64_t compressed = RecordLong(MemberHeader, HDR_COMPRESSED);
    uint64_t uncompressed = RecordLong(MemberHeader, HDR_UNCOMPRESSED);
    return compressed != uncompressed + (EncryptedMember ? 12 : 0);
}

// Checks the password of an encrypted member, then extracts or decodes it.
static void ReadMemberData(int writeFile)
{
    RemainingCompressed = StreamedMember ? UNBOUNDED_DATA : RecordLong(MemberHeader, HDR_COMPRESSED);
    if (EncryptedMember && !ReadEncryptionHeader()) {
        ShowEngineError(CurrentPassword ? "INCORRECT PASSWORD" : "NO PASSWORD");
        AbortExtraction(RESULT_FAILED);
    }
    ExtractMember(writeFile);
}

// A selected member: extracted, or decoded in test mode. Asked for
// integrity, a stored one whose sizes disagree is refused before anything
// is made of it.
void ProcessSelectedMember(void)
{
    if (Request->CrcCheck == 1 && RecordWord(MemberHeader, HDR_METHOD) == METHOD_STORED &&
        StoredSizesDiffer())
        FailWithMessage(1034);
    ReadMemberData(!TestMode);
}

// A streamed member that is not extracted still has to be decoded: its
// stream's end is the only way to its descriptor and the next record. Its
// checks are those of a member in test mode.
void StepOverStreamedMember(void)
{
    ReadMemberData(0);
}
