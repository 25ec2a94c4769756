// The record walk: from StartOffset to the end of central directory
// record, one record at a time in file order. Members are found by their
// local headers, not through the central directory, whose headers are
// stepped over like any other record.
//
// Format notes: signatures are little-endian 32-bit values (50 4B 03 04,
// 01 02, 05 06 in the file). Sizes, CRC and times come from the local
// header only; a data descriptor is skipped unread. On four bytes that are
// no known signature the walk scans forward one byte at a time, which also
// steps over a program stub in front of the archive and over a data
// descriptor written without its signature.
#include "engine.h"
#include "msgtext.h"
#include <string.h>

#define SIG_LOCAL_HEADER 0x04034B50u
#define SIG_CENTRAL_HEADER 0x02014B50u
#define SIG_END_RECORD 0x06054B50u
#define SIG_DATA_DESCRIPTOR 0x08074B50u
#define CENTRAL_HEADER_SIZE 42
#define END_RECORD_SIZE 18
#define DATA_DESCRIPTOR_SIZE 16

unsigned char MemberHeader[LOCAL_HEADER_SIZE];
int HasDataDescriptor;
int EncryptedMember;
int MemberNameTooLong;
int EmptyStreamedMember;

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
void SkipArchive(uint32_t count)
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

// Whether the current local header is a streaming writer's header whose
// data has no length the walk could skip or read by: flag bit 3 with a
// stored member's CRC-32 and both sizes 0, or with a deflated member's
// compressed size 0 (no deflate stream is 0 bytes long, not even an empty
// file's, so the real size can only be in the descriptor).
static int IsUnsizedMember(void)
{
    if (!HasDataDescriptor || RecordLong(MemberHeader, HDR_COMPRESSED) != 0)
        return 0;
    unsigned method = RecordWord(MemberHeader, HDR_METHOD);
    if (method == METHOD_DEFLATED)
        return 1;
    return method == METHOD_STORED && RecordLong(MemberHeader, HDR_CRC) == 0 &&
           RecordLong(MemberHeader, HDR_UNCOMPRESSED) == 0;
}

// Whether the data descriptor of an empty member comes next (its optional
// signature, then CRC-32 0 and both sizes 0) and the next member's local
// header or the central directory right after it: a member's data may well
// begin with twelve zero bytes, and taken for the descriptor they would
// make an empty file of it and leave its data to be walked. An end record
// there is no proof: an archive that holds this member lists it in a
// central directory before its end record. The archive is left where it
// was, so the member is then read and its descriptor skipped as usual.
static int EmptyDescriptorFollows(void)
{
    unsigned char bytes[DATA_DESCRIPTOR_SIZE + 4];
    UINT got = ReadArchiveBytes(bytes, sizeof bytes);
    if (got == (UINT)HFILE_ERROR)
        return 0;
    if (got)
        SeekArchive(-(LONG)got, FILE_CURRENT);
    UINT at = got >= 4 && RecordLong(bytes, 0) == SIG_DATA_DESCRIPTOR ? 4 : 0;
    if (got < at + 12 + 4)
        return 0;
    for (UINT i = at; i < at + 12; i++)
        if (bytes[i])
            return 0;
    uint32_t next = RecordLong(bytes, at + 12);
    return next == SIG_LOCAL_HEADER || next == SIG_CENTRAL_HEADER;
}

// One local file header and its member.
static void ProcessMember(void)
{
    ReadArchive(MemberHeader, LOCAL_HEADER_SIZE);
    unsigned flags = RecordWord(MemberHeader, HDR_FLAGS);
    HasDataDescriptor = (flags & 8) != 0;
    EncryptedMember = (flags & 1) != 0;
    ReadMemberName(RecordWord(MemberHeader, HDR_NAME_LENGTH));
    SkipArchive(RecordWord(MemberHeader, HDR_EXTRA_LENGTH));
    if (MemberNameTooLong)
        FailWithMessage(1030, OutputPath);
    // Asked for integrity, a member without sizes is taken as empty only
    // when an empty member's descriptor proves it: otherwise a stored
    // member's data would be walked as records (a ZIP stored in it would
    // come out as members of this archive), and a deflated member would be
    // decoded from no input at all and reported as a CRC mismatch of two
    // zeros, naming no real cause.
    EmptyStreamedMember = 0;
    if (Request->CrcCheck == 1 && IsUnsizedMember()) {
        if (!EmptyDescriptorFollows())
            FailWithMessage(1034);
        EmptyStreamedMember = 1;
    }
    if (SelectMember())
        ProcessSelectedMember();
    else
        SkipArchive(RecordLong(MemberHeader, HDR_COMPRESSED));
    if (HasDataDescriptor)
        SkipArchive(DATA_DESCRIPTOR_SIZE);
}

// Steps over a central directory header. Its name is not used, so it is
// skipped whatever its length.
static void SkipCentralHeader(void)
{
    unsigned char record[CENTRAL_HEADER_SIZE];
    ReadArchive(record, sizeof record);
    SkipArchive(RecordWord(record, 24));
    SkipArchive(RecordWord(record, 26));
    SkipArchive(RecordWord(record, 28));
}

// Reads the end of central directory record and skips its comment.
// Returns the number of members the record gives for the whole archive.
static unsigned ReadEndRecord(void)
{
    unsigned char record[END_RECORD_SIZE];
    ReadArchive(record, sizeof record);
    SkipArchive(RecordWord(record, 16));
    return RecordWord(record, 6);
}

// Whether the local headers read match the count of an end record: the
// count is 16 bits, so it is taken modulo 65536, and 0xFFFF stands for
// "more" in archives of that many members. A count of 0 says nothing: an
// empty archive has no local headers to miss, and an end record written
// by hand or by a writer that leaves the field may give 0 for any number.
static int MatchesMemberCount(uint32_t localHeaders, unsigned count)
{
    return count == 0 || (localHeaders & 0xFFFF) == count ||
           (count == 0xFFFF && localHeaders >= 0xFFFF);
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

// Walks the records from StartOffset to the end record.
//
// The signature scan that carries the walk over damage also steps over
// whatever lies in the damage: a local header with one byte changed, or
// the next member when a compressed size is a few bytes too large. Asked
// for integrity, the walk therefore holds the local headers it has read
// against the central headers it has stepped over: the central directory
// lists every member, so fewer local headers means a member was lost. A
// central directory with fewer headers (damaged itself) proves nothing
// and is let pass, as the walk never needed it. The end record's member
// count catches what the central headers cannot: damage in front of a ZIP
// stored as a member makes the scan carry the walk into that inner
// archive, whose directory and end record then end the walk, and its
// count does not match the local headers of both archives.
void WalkArchive(void)
{
    unsigned char bytes[4];
    uint32_t localHeaders = 0, centralHeaders = 0;
    for (;;) {
        ReadArchive(bytes, 4);
        uint32_t signature = RecordLong(bytes, 0);
        if (signature == SIG_LOCAL_HEADER) {
            localHeaders++;
            ProcessMember();
        } else if (signature == SIG_CENTRAL_HEADER) {
            centralHeaders++;
            SkipCentralHeader();
        } else if (signature == SIG_END_RECORD) {
            if (Request->CrcCheck == 1 && localHeaders < centralHeaders)
                FailWithMessage(1034);
            unsigned count = ReadEndRecord();
            if (Request->CrcCheck == 1 && !MatchesMemberCount(localHeaders, count))
                FailWithMessage(1034);
            return;
        } else if (!FindNextSignature())
            FailWithMessage(1034);
    }
}
