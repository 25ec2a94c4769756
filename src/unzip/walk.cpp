// The record walk: from StartOffset to the end of central directory
// record, one record at a time in file order. Members are found by their
// local headers, not through the central directory, whose headers are
// stepped over like any other record.
//
// Format notes: signatures are little-endian 32-bit values (50 4B 03 04,
// 01 02, 05 06 in the file). Sizes, CRC and times come from the local
// header, and a data descriptor is skipped unread, except for a streaming
// writer's deflated member, whose header has no compressed size: its
// stream ends by itself, and its descriptor, read right after it, gives
// its CRC and sizes (the member code reads it). On four bytes that are no
// known signature the walk scans forward one byte at a time, which also
// steps over a program stub in front of the archive and over a data
// descriptor written without its signature. A ZIP64 end record and its
// locator are read as records: the end record's count may point to the
// ZIP64 one.
#include "engine.h"
#include "msgtext.h"
#include <string.h>

#define SIG_LOCAL_HEADER 0x04034B50u
#define SIG_CENTRAL_HEADER 0x02014B50u
#define SIG_END_RECORD 0x06054B50u
#define SIG_ZIP64_END_RECORD 0x06064B50u
#define SIG_ZIP64_LOCATOR 0x07064B50u
#define CENTRAL_HEADER_SIZE 42
#define END_RECORD_SIZE 18
#define ZIP64_END_RECORD_SIZE 52  // its fixed fields after the signature
#define ZIP64_LOCATOR_SIZE 16
#define DATA_DESCRIPTOR_SIZE 16
#define ZIP64_EXTRA_ID 0x0001

unsigned char MemberHeader[LOCAL_HEADER_SIZE];
int HasDataDescriptor;
int EncryptedMember;
// The current member's name did not fit OutputPath (ReadMemberName).
static int MemberNameTooLong;
int EmptyStreamedMember;
int StreamedMember;
int Zip64Member;
int DescriptorRead;
int MemberNameInAnsi;
int MemberNameUnconvertible;

// The compressed size in the member's ZIP64 field.
static uint64_t Zip64Compressed;
// The total member count of the ZIP64 end record, when the walk read one.
static int HasZip64Count;
static uint64_t Zip64Count;
// The ZIP64 end record's central directory offset, when the walk read one.
static uint64_t Zip64DirectoryOffset;

// Reads exactly count bytes from the archive, or stops with message 1037.
void ReadArchive(void* buffer, UINT count)
{
    if (ReadArchiveBytes(buffer, count) != count)
        ReportReadError();
}

// The largest file position that _llseek reports without ambiguity: it
// returns the new position as a 32-bit value, and 0xFFFFFFFF is HFILE_ERROR.
#define LAST_REACHABLE_POSITION 0xFFFFFFFEu
// The longest forward move that one _llseek takes: its offset is signed.
#define LONGEST_STEP 0x7FFFFFFFu

// Moves count bytes forward, in steps where one _llseek cannot carry it.
// Sizes and lengths from the archive are unsigned, so a skip never moves
// back. A move past the end of the file shows at the next read; a move
// beyond any position the _l calls can reach is such a move already, and
// stops the run here with message 1037.
static void SkipArchive(uint32_t count)
{
    if (count == 0)
        return;
    DWORD position = (DWORD)SeekArchive(0, FILE_CURRENT);
    if ((uint64_t)position + count > LAST_REACHABLE_POSITION)
        ReportReadError();
    while (count) {
        uint32_t step = count < LONGEST_STEP ? count : LONGEST_STEP;
        if (SeekArchive((LONG)step, FILE_CURRENT) == HFILE_ERROR)
            ReportReadError();
        count -= step;
    }
}

// Whether four bytes are one of the three record signatures.
static int IsSignature(uint32_t value)
{
    return value == SIG_LOCAL_HEADER || value == SIG_CENTRAL_HEADER || value == SIG_END_RECORD;
}

// Reads a local header's name into OutputPath. A name that OutputPath
// cannot hold is cut to fit and marked, and its rest is skipped; such a
// member is refused before anything is made from it.
static void ReadMemberName(unsigned length)
{
    unsigned kept = length < sizeof OutputPath ? length : sizeof OutputPath - 1;
    ReadArchive(OutputPath, kept);
    OutputPath[kept] = 0;
    MemberNameTooLong = kept < length;
    if (MemberNameTooLong)
        SkipArchive(length - kept);
}

// A header size of 0xFFFFFFFF stands for the ZIP64 field's: in the header
// it becomes the field's value when that fits 32 bits (beyond, no _l call
// could reach the member's end anyway, and the size stays).
static void TakeZip64Size(unsigned field, uint64_t value)
{
    if (RecordLong(MemberHeader, field) == 0xFFFFFFFFu && value < 0xFFFFFFFFu) {
        for (unsigned i = 0; i < 4; i++)
            MemberHeader[field + i] = (unsigned char)(value >> (8 * i));
    }
}

// Steps over a local header's extra field. For a member with a data
// descriptor, or with a header size of 0xFFFFFFFF (Info-ZIP reading its
// standard input into a file writes one without flag bit 3), it looks for
// the ZIP64 field (original size, then compressed size, 8 bytes each):
// with one, a descriptor's sizes are 8 bytes, and a header size of
// 0xFFFFFFFF stands for the field's.
static void ReadExtraField(unsigned length)
{
    Zip64Member = 0;
    Zip64Compressed = 0;
    if (!HasDataDescriptor && RecordLong(MemberHeader, HDR_COMPRESSED) != 0xFFFFFFFFu &&
        RecordLong(MemberHeader, HDR_UNCOMPRESSED) != 0xFFFFFFFFu) {
        SkipArchive(length);
        return;
    }
    while (length >= 4) {
        unsigned char head[4];
        ReadArchive(head, sizeof head);
        length -= 4;
        unsigned size = RecordWord(head, 2);
        if (size > length)
            size = length;
        length -= size;
        if (RecordWord(head, 0) == ZIP64_EXTRA_ID && size >= 16 && !Zip64Member) {
            unsigned char sizes[16];
            ReadArchive(sizes, sizeof sizes);
            size -= 16;
            Zip64Member = 1;
            Zip64Compressed = RecordLong(sizes, 8) | (uint64_t)RecordLong(sizes, 12) << 32;
            if (!HasDataDescriptor) {
                TakeZip64Size(HDR_UNCOMPRESSED,
                              RecordLong(sizes, 0) | (uint64_t)RecordLong(sizes, 4) << 32);
                TakeZip64Size(HDR_COMPRESSED, Zip64Compressed);
            }
        }
        SkipArchive(size);
    }
    SkipArchive(length);
}

// Whether the current local header is a streaming writer's header whose
// data has no length the walk could skip or read by: flag bit 3 with a
// stored member's CRC-32 and both sizes 0, or with a deflated member's
// compressed size 0 (no deflate stream is 0 bytes long, not even an empty
// file's, so the real size can only be in the descriptor); in either, a
// size of 0xFFFFFFFF whose ZIP64 field gives 0 counts as 0.
static int IsUnsizedMember(void)
{
    uint32_t compressed = RecordLong(MemberHeader, HDR_COMPRESSED);
    uint32_t uncompressed = RecordLong(MemberHeader, HDR_UNCOMPRESSED);
    int zip64Unsized = Zip64Member && compressed == 0xFFFFFFFFu && Zip64Compressed == 0;
    if (!HasDataDescriptor || (compressed != 0 && !zip64Unsized))
        return 0;
    unsigned method = RecordWord(MemberHeader, HDR_METHOD);
    if (method == METHOD_DEFLATED)
        return 1;
    return method == METHOD_STORED && RecordLong(MemberHeader, HDR_CRC) == 0 &&
           (zip64Unsized || uncompressed == 0);
}

// The length of the data descriptor of an empty member when one comes
// next (its optional signature, then CRC-32 0 and both sizes 0) with the
// next member's local header or the central directory right after it;
// otherwise 0. A member's data may well begin with twelve zero bytes, and
// taken for the descriptor they would make an empty file of it and leave
// its data to be walked. An end record there is no proof: an archive that
// holds this member lists it in a central directory before its end
// record. A member in ZIP64 form has 8-byte sizes in its descriptor (20
// bytes without the signature); its 4-byte form is taken too. The archive
// is left where it was.
static unsigned EmptyDescriptorLength(void)
{
    unsigned char bytes[4 + 4 + 8 + 8 + 4];
    UINT got = ReadArchiveBytes(bytes, sizeof bytes);
    if (got == (UINT)HFILE_ERROR)
        return 0;
    if (got)
        SeekArchive(-(LONG)got, FILE_CURRENT);
    UINT at = got >= 4 && RecordLong(bytes, 0) == SIG_DATA_DESCRIPTOR ? 4 : 0;
    UINT zeros = 0;  // the zero bytes from at on
    while (at + zeros < got && bytes[at + zeros] == 0)
        zeros++;
    for (UINT length = 12; length <= (Zip64Member ? 20u : 12u); length += 8) {
        if (zeros < length || got < at + length + 4)
            return 0;
        uint32_t next = RecordLong(bytes, at + length);
        if (next == SIG_LOCAL_HEADER || next == SIG_CENTRAL_HEADER)
            return at + length;
    }
    return 0;
}

// Turns a name flagged UTF-8 (flag bit 11) in OutputPath into the ANSI
// code page, in place, when every character has its exact counterpart
// there; otherwise the name stays as stored and is marked, and no file is
// made under it. A best-fit form would name another file: a fullwidth
// solidus would become a folder separator, an a with macron an "a".
static void ConvertUtf8Name(void)
{
    MemberNameInAnsi = 1;
    int length = (int)strlen(OutputPath);
    if (length == 0)
        return;
    WCHAR wide[MAX_PATH];
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, OutputPath, length, wide,
                                    MAX_PATH);
    char ansi[MAX_PATH];
    BOOL lossy = FALSE;
    int bytes = units ? WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, units, ansi,
                                            (int)sizeof ansi - 1, NULL, &lossy)
                      : 0;
    if (bytes == 0 || lossy) {
        MemberNameUnconvertible = 1;
        return;
    }
    memcpy(OutputPath, ansi, (size_t)bytes);
    OutputPath[bytes] = 0;
}

// Sorts out a member whose header gives no size. One with an empty
// member's descriptor right behind its header is an empty file (an
// encrypted one never is: its data holds at least the 12 bytes of its
// encryption header). A deflated one is a streamed member, read to its
// stream's end. A stored one has no length to read by: asked for
// integrity, it is refused, as its data would otherwise be walked as
// records (a ZIP stored in it would come out as members of this archive);
// without the check the walk goes on as it always has.
static void SortOutUnsizedMember(void)
{
    unsigned descriptor = EncryptedMember ? 0 : EmptyDescriptorLength();
    if (descriptor) {
        // Empty: in ZIP64 form its header sizes 0xFFFFFFFF are 0 too.
        EmptyStreamedMember = (int)descriptor;
        TakeZip64Size(HDR_COMPRESSED, 0);
        TakeZip64Size(HDR_UNCOMPRESSED, 0);
    }
    else if (RecordWord(MemberHeader, HDR_METHOD) == METHOD_DEFLATED)
        StreamedMember = 1;
    else if (Request->CrcCheck == 1)
        FailWithMessage(1034);
}

// One local file header and its member.
static void ProcessMember(void)
{
    ReadArchive(MemberHeader, LOCAL_HEADER_SIZE);
    unsigned flags = RecordWord(MemberHeader, HDR_FLAGS);
    HasDataDescriptor = (flags & FLAG_DATA_DESCRIPTOR) != 0;
    EncryptedMember = (flags & FLAG_ENCRYPTED) != 0;
    ReadMemberName(RecordWord(MemberHeader, HDR_NAME_LENGTH));
    ReadExtraField(RecordWord(MemberHeader, HDR_EXTRA_LENGTH));
    if (MemberNameTooLong)
        FailWithMessage(1030, OutputPath);
    MemberNameInAnsi = 0;
    MemberNameUnconvertible = 0;
    if (flags & FLAG_UTF8_NAME)
        ConvertUtf8Name();
    EmptyStreamedMember = 0;
    StreamedMember = 0;
    DescriptorRead = 0;
    if (IsUnsizedMember())
        SortOutUnsizedMember();
    if (SelectMember())
        ProcessSelectedMember();
    else if (StreamedMember)
        StepOverStreamedMember();
    else
        SkipArchive(RecordLong(MemberHeader, HDR_COMPRESSED));
    if (EmptyStreamedMember) {
        SkipArchive((uint32_t)EmptyStreamedMember);
        DescriptorRead = 1;
    }
    // A descriptor read where it lies is behind the walk: the scan, should
    // the next record be damaged, starts right here.
    if (DescriptorRead)
        HasDataDescriptor = 0;
    else if (HasDataDescriptor)
        SkipArchive(DATA_DESCRIPTOR_SIZE);
}

// Steps over a central directory header. Its name is not used, so it is
// skipped whatever its length. Returns the offset it gives for its
// member's local header.
static uint32_t SkipCentralHeader(void)
{
    unsigned char record[CENTRAL_HEADER_SIZE];
    ReadArchive(record, sizeof record);
    SkipArchive(RecordWord(record, 24));
    SkipArchive(RecordWord(record, 26));
    SkipArchive(RecordWord(record, 28));
    return RecordLong(record, 38);
}

// Reads the fixed fields of a ZIP64 end record and keeps its member count.
// Its extensible data, if any, is left to the signature scan, rather than
// skipped by a size that may be damaged.
static void ReadZip64EndRecord(void)
{
    unsigned char record[ZIP64_END_RECORD_SIZE];
    ReadArchive(record, sizeof record);
    HasZip64Count = 1;
    Zip64Count = RecordLong(record, 28) | (uint64_t)RecordLong(record, 32) << 32;
    Zip64DirectoryOffset = RecordLong(record, 44) | (uint64_t)RecordLong(record, 48) << 32;
}

// Steps over the ZIP64 end record locator.
static void SkipZip64Locator(void)
{
    unsigned char record[ZIP64_LOCATOR_SIZE];
    ReadArchive(record, sizeof record);
}

// Reads the end of central directory record and skips its comment.
// Returns the number of members the record gives for the whole archive,
// and the central directory's offset that it records.
static unsigned ReadEndRecord(uint64_t* directoryOffset)
{
    unsigned char record[END_RECORD_SIZE];
    ReadArchive(record, sizeof record);
    SkipArchive(RecordWord(record, 16));
    *directoryOffset = RecordLong(record, 12);
    if (*directoryOffset == 0xFFFFFFFFu && HasZip64Count)
        *directoryOffset = Zip64DirectoryOffset;
    return RecordWord(record, 6);
}

// The central headers, from the first one the walk met, whose member's
// local header lies at or after StartOffset once the archive's base is
// added to its offset: a program stub put in front of an archive
// (cat stub archive) leaves the offsets relative to the archive's own
// start. Returns -1 when a record there is no central header.
static long CountListedFromStart(DWORD firstCentral, uint32_t centralHeaders, int64_t base,
                                 int64_t start)
{
    if (SeekArchive((LONG)firstCentral, FILE_BEGIN) == HFILE_ERROR)
        return -1;
    long listed = 0;
    for (uint32_t i = 0; i < centralHeaders; i++) {
        unsigned char bytes[4];
        ReadArchive(bytes, 4);
        if (RecordLong(bytes, 0) != SIG_CENTRAL_HEADER)
            return -1;
        if ((int64_t)SkipCentralHeader() + base >= start)
            listed++;
    }
    return listed;
}

// Whether a number of members matches the count of an end record: the
// count is 16 bits, so it is taken modulo 65536, and 0xFFFF says "see the
// ZIP64 end record", whose count is then the one to match; without one
// read, 0xFFFF says nothing certain. A count of 0 says nothing either: an
// empty archive has no local headers to miss, and an end record written
// by hand or by a writer that leaves the field may give 0 for any number.
static int MatchesMemberCount(uint32_t members, unsigned count)
{
    if (count == 0xFFFF)
        return !HasZip64Count || Zip64Count == 0 || Zip64Count == members;
    return count == 0 || (members & 0xFFFF) == count;
}

// Bytes the signature scan reads at a time.
#define SCAN_CHUNK 16384

// Entered 4 bytes past the start of an unknown signature: positions the
// archive at the next known signature and returns nonzero, or returns 0
// when the file holds none. The scan looks at the 4 bytes starting 3 bytes
// back, then at those one byte further on, and so on; after a member with
// a data descriptor it starts where the 16 skipped descriptor bytes began.
// It reads in chunks, not 4 bytes per position: gigabytes of damage behind
// a record are scanned in seconds, not hours without a progress report.
static int FindNextSignature(void)
{
    static unsigned char chunk[SCAN_CHUNK + 3];
    LONG back = HasDataDescriptor ? DATA_DESCRIPTOR_SIZE + 4 : 3;
    if (SeekArchive(-back, FILE_CURRENT) == HFILE_ERROR)
        return 0;
    UINT kept = 0;  // the last 3 bytes of the chunk before, not yet looked at
    for (;;) {
        UINT got = ReadArchiveBytes(chunk + kept, SCAN_CHUNK);
        if (got == 0 || got == (UINT)HFILE_ERROR)
            return 0;
        UINT have = kept + got;
        for (UINT i = 0; i + 4 <= have; i++)
            if (IsSignature(RecordLong(chunk + i, 0)))
                return SeekArchive(-(LONG)(have - i), FILE_CURRENT) != HFILE_ERROR;
        kept = have < 3 ? have : 3;
        memmove(chunk, chunk + have - kept, kept);
    }
}

// Sets every state of the walk as a run's first record finds it, so that
// a run never depends on the one before (a data descriptor flag left over
// would move the first signature scan back into nothing).
static void ResetWalk(void)
{
    memset(MemberHeader, 0, sizeof MemberHeader);
    HasDataDescriptor = 0;
    EncryptedMember = 0;
    MemberNameTooLong = 0;
    EmptyStreamedMember = 0;
    StreamedMember = 0;
    Zip64Member = 0;
    Zip64Compressed = 0;
    DescriptorRead = 0;
    MemberNameInAnsi = 0;
    MemberNameUnconvertible = 0;
    HasZip64Count = 0;
    Zip64Count = 0;
    Zip64DirectoryOffset = 0;
}

// Walks the records from StartOffset to the end record.
//
// The signature scan that carries the walk over damage also steps over
// whatever lies in the damage: a local header with one byte changed, or
// the next member when a compressed size is a few bytes too large. Asked
// for integrity, the walk therefore holds the local headers it has read
// against the central headers it has stepped over, counting only those
// whose member's local header lies at or after StartOffset, where the
// walk could have met it: the central directory lists every member, so
// fewer local headers means a member was lost. A central directory with
// fewer headers (damaged itself) proves nothing and is let pass, as the
// walk never needed it. The end record's member count catches what the
// central headers cannot: damage in front of a ZIP stored as a member
// makes the scan carry the walk into that inner archive, whose directory
// and end record then end the walk, and its count does not match the
// local headers of both archives. Members listed before StartOffset count
// on both sides of that comparison, as if the walk had met them.
void WalkArchive(void)
{
    unsigned char bytes[4];
    uint32_t localHeaders = 0, centralHeaders = 0, listedFromStart = 0;
    uint32_t start = Request->StartOffset > 0 ? (uint32_t)Request->StartOffset : 0;
    DWORD firstCentral = 0;
    ResetWalk();
    for (;;) {
        ReadArchive(bytes, 4);
        uint32_t signature = RecordLong(bytes, 0);
        if (signature == SIG_LOCAL_HEADER) {
            localHeaders++;
            ProcessMember();
        } else if (signature == SIG_CENTRAL_HEADER) {
            if (centralHeaders++ == 0)
                firstCentral = (DWORD)SeekArchive(0, FILE_CURRENT) - 4;
            if (SkipCentralHeader() >= start)
                listedFromStart++;
        } else if (signature == SIG_ZIP64_END_RECORD) {
            ReadZip64EndRecord();
        } else if (signature == SIG_ZIP64_LOCATOR) {
            SkipZip64Locator();
        } else if (signature == SIG_END_RECORD) {
            // From the file's start every member counts, wherever its base.
            if (Request->CrcCheck == 1 && start == 0 && localHeaders < listedFromStart)
                FailWithMessage(1034);
            uint64_t directoryOffset;
            unsigned count = ReadEndRecord(&directoryOffset);
            // The base: where the directory lies, less where it says it lies.
            int64_t base = (int64_t)firstCentral - (int64_t)directoryOffset;
            if (Request->CrcCheck == 1 && start > 0) {
                long listed = centralHeaders > 0 && base != 0
                                  ? CountListedFromStart(firstCentral, centralHeaders, base, start)
                                  : -1;
                if (listed >= 0)
                    listedFromStart = (uint32_t)listed;
                if (localHeaders < listedFromStart)
                    FailWithMessage(1034);
            }
            uint32_t listedBefore = centralHeaders - listedFromStart;
            if (Request->CrcCheck == 1 && !MatchesMemberCount(localHeaders + listedBefore, count))
                FailWithMessage(1034);
            return;
        } else if (!FindNextSignature())
            FailWithMessage(1034);
    }
}
