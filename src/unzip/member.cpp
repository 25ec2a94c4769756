// Member extraction and output: selection, output paths, the password
// check, the byte reader and the output buffer that the DEFLATE decoder
// shares, the stored copy, the time stamp and the CRC-32 comparison.
//
// Names from the archive decide paths, so they are outside input: a kept
// path that climbs out of OutputFolder (a ".." component, an absolute,
// drive-qualified or UNC name), a base name "." or ".." (kept path or
// not), and a path that does not fit MAX_PATH are refused with message
// 1030 before anything is created. So is a name that is a Windows device
// name in any component ("nul.txt", "a/COM1/b"): it would open the device
// instead of a file.
#include "engine.h"
#include "inflate.h"
#include "devicename.h"
#include "msgtext.h"
#include <string.h>

unsigned char* InputPos;
long InputCount;
unsigned char* OutputPos;
long OutputCount;
uint32_t RemainingCompressed;

// Inflate's result when a Huffman table could not be allocated.
#define DECODER_OUT_OF_MEMORY 3

// Either folder separator of a stored name.
static int IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The part after the last separator, looking from the second character on.
const char* BaseName(const char* path)
{
    const char* base = path;
    if (*path)
        for (const char* p = path + 1; *p; p++)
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

// Whether a stored name kept with its folders stays below OutputFolder
// and names a file. A last component of dots (and blanks) names a folder:
// Windows takes "d\." for "d" and would create the file d.
static int IsSafeKeptPath(const char* name)
{
    if (IsSeparator(name[0]))
        return 0;  // absolute, or UNC
    if (((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':')
        return 0;  // drive-qualified
    const char* start = name;
    for (const char* p = name;; p++)
        if (!*p || IsSeparator(*p)) {
            if (IsDotsComponent(start, p, *p ? 2 : 1))
                return 0;
            if (!*p)
                return 1;
            start = p + 1;
        }
}

// Whether a base name names a file in OutputFolder itself.
static int IsSafeBaseName(const char* name)
{
    if (IsSeparator(name[0]))
        name++;
    return !IsDotsComponent(name, name + strlen(name), 1);
}

// Whether the member named in OutputPath is on the include list.
static int IsIncluded(void)
{
    if (!Request->IncludeList)
        return 1;
    for (IncludeEntry* entry = Request->IncludeList; entry; entry = entry->NextEntry) {
        for (char* p = OutputPath; *p; p++)
            if (*p == '\\')
                *p = '/';
        if (lstrcmpiA(entry->EntryName, OutputPath) == 0)
            return 1;
    }
    return 0;
}

// Whether a name to be created below OutputFolder names a device in any of
// its components. The folder components reach the system as stored; the
// last one after its conversion from OEM to ANSI (MakeOutputFileName), so
// that is the form tested.
static int NamesDevice(const char* name)
{
    while (IsSeparator(*name))
        name++;
    const char* last = name;
    for (const char* p = name; *p; p++)
        if (IsSeparator(*p)) {
            if (IsDeviceName(last, (size_t)(p - last)))
                return 1;
            last = p + 1;
        }
    char converted[MAX_PATH];
    size_t length = strlen(last);
    if (length >= sizeof converted)
        return 0;  // too long for any path; refused as such by the caller
    memcpy(converted, last, length + 1);
    OemToCharA(converted, converted);
    return IsDeviceName(converted, strlen(converted));
}

// Turns the stored name in OutputPath into the member's output path.
static void BuildOutputPath(void)
{
    const char* folder = Request->OutputFolder;
    const char* name = Request->KeepPaths ? OutputPath : BaseName(OutputPath);
    if (Request->KeepPaths ? !IsSafeKeptPath(name) : !IsSafeBaseName(name))
        FailWithMessage(1030, OutputPath);
    if (NamesDevice(name))
        FailWithMessage(1030, OutputPath);
    size_t folderLength = strlen(folder);
    int addSeparator = folderLength && !IsSeparator(folder[folderLength - 1]);
    size_t nameLength = strlen(name);
    if (folderLength + addSeparator + nameLength >= MAX_PATH)
        FailWithMessage(1030, OutputPath);
    char path[MAX_PATH];
    memcpy(path, folder, folderLength);
    if (addSeparator)
        path[folderLength++] = '\\';
    memcpy(path + folderLength, name, nameLength + 1);
    memcpy(OutputPath, path, folderLength + nameLength + 1);
    for (char* p = OutputPath; *p; p++)
        if (*p == '/')
            *p = '\\';
}

// Decides whether the current member is extracted; builds its output path.
int SelectMember(void)
{
    size_t length = strlen(OutputPath);
    if (length && IsSeparator(OutputPath[length - 1]))
        return 0;  // a folder entry: the engine creates no folders
    if (Request->SkipEmpty && RecordLong(MemberHeader, HDR_UNCOMPRESSED) == 0)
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
    UINT asked = RemainingCompressed < IO_BLOCK_SIZE ? RemainingCompressed : IO_BLOCK_SIZE;
    UINT got = ReadArchiveBytes(InputBuffer, asked);
    if (got != asked) {
        InputCount = 0;
        ShowReadError();
        StopRun(RESULT_FAILED);
        return 0;  // only inside the decoder: it winds down, then the run stops
    }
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

// CRC and, outside test mode, the write of the bytes in OutputBuffer.
static void WriteOutputBlock(void)
{
    UpdateCrc(OutputBuffer, (size_t)OutputCount);
    if (!TestMode)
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
// run at a time, with the same fills and flushes in the same order.
static void CopyStored(void)
{
    for (;;) {
        if (InputCount == 0) {
            if (FillInput() == 0)
                return;
            InputCount++;  // FillInput left one byte for its caller to take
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
    if (result == DECODER_OUT_OF_MEMORY)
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

// Extracts the current member, positioned at its data.
static void ExtractMember(void)
{
    int decoderResult = 0;
    CrcValue = 0xFFFFFFFFu;
    InputCount = 0;
    OutputCount = 0;
    OutputPos = OutputBuffer;
    if (!TestMode)
        CreateOutputFile();
    unsigned method = RecordWord(MemberHeader, HDR_METHOD);
    if (method == METHOD_DEFLATED) {
        AnnounceMember();
        // A streamed member whose descriptor says CRC-32 0 and no bytes
        // either way is an empty file. The decoder is not asked, as it would
        // give up on no input and make the member look damaged.
        if (!EmptyStreamedMember)
            decoderResult = InflateMember();
    } else if (method == METHOD_STORED) {
        AnnounceMember();
        CopyStored();
    } else {
        FailWithMessage(1032);
    }
    if (OutputCount > 0)
        WriteOutputBlock();
    if (!TestMode) {
        SetOutputFileTime();
        _lclose(OutputFile);
    }
    OutputFile = HFILE_ERROR;
    uint32_t computed = ~CrcValue;
    uint32_t stored = RecordLong(MemberHeader, HDR_CRC);
    // Asked for integrity, a decoder that gave up is damage even when its
    // cut-short output happens to match the stored CRC-32.
    if (Request->CrcCheck == 1 && (computed != stored || decoderResult != 0))
        FailWithMessage(1033, OutputPath, (unsigned long)computed, (unsigned long)stored);
}

// Checks the password of an encrypted member, then extracts it.
void ProcessSelectedMember(void)
{
    RemainingCompressed = RecordLong(MemberHeader, HDR_COMPRESSED);
    if (EncryptedMember && !ReadEncryptionHeader()) {
        ShowEngineError(CurrentPassword ? "INCORRECT PASSWORD" : "NO PASSWORD");
        AbortExtraction(RESULT_FAILED);
    }
    ExtractMember();
}
