// The extraction engine's private state and the operations its modules
// share. One engine, at most one run at a time: everything a run holds is
// recorded here, so that the single exit point in ExtractArchive can
// release it after any failure.
#ifndef KESTAL_ENGINE_H
#define KESTAL_ENGINE_H

#include "win32.h"
#include "unzip.h"
#include "engine_io.h"
#include "littleendian.h"
#include <setjmp.h>
#include <stdint.h>

// Longest message with a MAX_PATH argument, and then some: wsprintfA never
// writes more than 1024 characters.
#define MESSAGE_TEXT_SIZE 1024
#define DEFAULT_PASSWORD_LENGTH 44
#define LOCAL_HEADER_SIZE 26
#define PROGRESS_STEP 10240

// Result codes of a run that stops early.
#define RESULT_FAILED 2
#define RESULT_CANCELLED 99

// Request, files and buffers (the front door).
extern int Busy;
extern ExtractRequest* Request;
extern int TestMode;
extern char ArchiveName[MAX_PATH];
extern HFILE ArchiveFile;
extern HFILE OutputFile;
extern char OutputPath[MAX_PATH];
extern char OutputFileName[MAX_PATH];
extern char* CurrentPassword;
extern const char DefaultPassword[DEFAULT_PASSWORD_LENGTH + 1];
extern jmp_buf EngineExit;
extern char MessageText[MESSAGE_TEXT_SIZE];

// The current member.
extern unsigned char MemberHeader[LOCAL_HEADER_SIZE];
extern int HasDataDescriptor;
extern int EncryptedMember;
// The walk has seen an empty member's descriptor right after a header
// without sizes: the member has no data to read or decode.
extern int EmptyStreamedMember;
// A deflated member of a streaming writer (flag bit 3, no compressed size
// in its header): its data is decoded to the stream's final block, and
// the data descriptor right after it gives its CRC-32 and sizes.
extern int StreamedMember;
// The member's local header has a ZIP64 field: its descriptor's sizes are
// 8 bytes each.
extern int Zip64Member;
// The member's data descriptor has been read where it lies, so the walk
// neither skips one nor scans back over one.
extern int DescriptorRead;
// The name in OutputPath was flagged UTF-8 and is in the ANSI code page
// already, not OEM; or it was flagged and has no exact ANSI form.
extern int MemberNameInAnsi;
extern int MemberNameUnconvertible;
extern uint32_t RemainingCompressed;

// Progress.
extern uint32_t ProgressCount;
extern uint32_t LastReported;

// CRC-32 and the traditional cipher.
extern const uint32_t (&CrcTable)[256];
extern uint32_t CrcValue;
extern uint32_t CipherKeys[3];

// Fields of MemberHeader, counted from the first byte after the signature.
#define HDR_FLAGS 2
#define HDR_METHOD 4
#define HDR_TIME 6
#define HDR_DATE 8
#define HDR_CRC 10
#define HDR_COMPRESSED 14
#define HDR_UNCOMPRESSED 18
#define HDR_NAME_LENGTH 22
#define HDR_EXTRA_LENGTH 24

// Compression methods the engine extracts.
#define METHOD_STORED 0
#define METHOD_DEFLATED 8

// General purpose flags of a local header.
#define FLAG_ENCRYPTED 0x0001
#define FLAG_DATA_DESCRIPTOR 0x0008
#define FLAG_UTF8_NAME 0x0800

#define SIG_DATA_DESCRIPTOR 0x08074B50u

// Little-endian fields of a record read from the archive.
static inline unsigned RecordWord(const unsigned char* record, unsigned offset)
{
    return ReadLittleEndian16(record + offset);
}
static inline uint32_t RecordLong(const unsigned char* record, unsigned offset)
{
    return ReadLittleEndian32(record + offset);
}

// Error model.
//
// The decoder builds Huffman tables on the heap for each block and cannot
// release them when the run jumps out of it. So while Inflate runs
// (Decoding), a stop is only recorded in PendingExit: after its one box
// the byte reader reports the end of the data and the flush discards, the
// decoder ends by itself, and ExtractMember then leaves through the exit
// point with the recorded code. Outside the decoder a stop jumps at once.
extern int Decoding;
extern int PendingExit;
[[noreturn]] void AbortExtraction(int code);
void StopRun(int code);
void ShowEngineError(const char* text);
// Shows message id, formatted with the arguments when it has a "%s", then
// stops the run with result 2 (never inside the decoder).
[[noreturn]] void FailWithMessage(UINT id, ...);
void ShowReadError(void);
[[noreturn]] void ReportReadError(void);
// Shows message 1036 and stops the run unless every byte was written.
void CheckWrite(UINT written);
void OpenArchive(void);
void CreateOutputFile(void);

// The archive's reads and seeks, through the engine's own buffer
// (archiveio.cpp): the same bytes, counts, positions and failures as
// _lread and _llseek on ArchiveFile. ResetArchiveBuffer empties the buffer
// with the file at `position`, as OpenArchive leaves it.
UINT ReadArchiveBytes(void* buffer, UINT count);
LONG SeekArchive(LONG offset, int origin);
void ResetArchiveBuffer(DWORD position);

// Record walk.
void WalkArchive(void);
// Reads exactly count bytes from the archive or stops with message 1037.
void ReadArchive(void* buffer, UINT count);

// Members.
void ProcessSelectedMember(void);
// Decodes a streamed member that is not extracted, to find its end.
void StepOverStreamedMember(void);
int SelectMember(void);
const char* BaseName(const char* path);

// Progress and cancel.
void ResetProgress(void);
void ReportProgress(int force, uint32_t count);
void AnnounceMember(void);
// Takes back bytes counted as read that are read again later (what the
// decoder read ahead of a streamed member's end).
void TakeBackProgress(uint32_t count);

// CRC-32 and decryption.
void UpdateCrc(const unsigned char* data, size_t length);
// The two ways UpdateCrc folds bytes in, for the tests to hold against each
// other: tables everywhere, carry-less multiplication on x86 processors
// that have it (CrcClmulAvailable nonzero).
void UpdateCrcByTables(const unsigned char* data, size_t length);
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define CRC_HAS_CLMUL 1
void UpdateCrcByClmul(const unsigned char* data, size_t length);
int CrcClmulAvailable(void);
#else
#define CRC_HAS_CLMUL 0
#endif
void UpdateKeys(unsigned char plain);
unsigned char DecryptByte(void);
int CheckPassword(const unsigned char* header);
int ReadEncryptionHeader(void);
void DecryptBuffer(unsigned char* data, size_t length);

#endif
