// The engine's reads of the archive, through a buffer of its own.
//
// Every read and seek of the archive comes here instead of going to the
// _l calls one by one: a member of a few hundred bytes takes a signature,
// a header, a name, an extra field and its data, and a system call for
// each of them would cost more than the member's decoding. The buffer holds
// the bytes from BufferStart on as the file gave them; a read takes the
// next bytes from it and refills it from the file where it runs out, a
// seek that lands inside it only moves in it. The bytes that a read
// delivers, the counts it returns and the positions a seek returns are
// those that the same calls on the file would give; so are the failures:
// once the file has given less than it was asked for (its end, a failed
// read), nothing after that point comes from it again until a seek goes
// back before it.
#include "engine.h"

#include <string.h>

// Bytes of the archive read at a time; a read of at least this many that
// the buffer cannot serve goes to the file directly (the data chunks).
#define ARCHIVE_BUFFER_SIZE 16384

static unsigned char ArchiveBuffer[ARCHIVE_BUFFER_SIZE];
static DWORD BufferStart;    // file position of ArchiveBuffer[0]
static UINT BufferLength;    // bytes the buffer holds; the file stands after them
static UINT BufferAt;        // the archive's position: BufferStart + BufferAt
static int FileGaveOut;      // the last read of the file gave less than asked

void ResetArchiveBuffer(DWORD position)
{
    BufferStart = position;
    BufferLength = 0;
    BufferAt = 0;
    FileGaveOut = 0;
}

UINT ReadArchiveBytes(void* buffer, UINT count)
{
    unsigned char* to = (unsigned char*)buffer;
    UINT have = BufferLength - BufferAt;
    if (count <= have) {
        memcpy(to, ArchiveBuffer + BufferAt, count);
        BufferAt += count;
        return count;
    }
    memcpy(to, ArchiveBuffer + BufferAt, have);
    BufferAt = BufferLength;
    if (FileGaveOut)
        return have;
    UINT rest = count - have;
    if (rest >= ARCHIVE_BUFFER_SIZE) {
        UINT got = _lread(ArchiveFile, to + have, rest);
        if (got == (UINT)HFILE_ERROR) {
            FileGaveOut = 1;
            return have ? have : (UINT)HFILE_ERROR;
        }
        BufferStart += BufferLength + got;
        BufferLength = 0;
        BufferAt = 0;
        FileGaveOut = got < rest;
        return have + got;
    }
    UINT got = _lread(ArchiveFile, ArchiveBuffer, ARCHIVE_BUFFER_SIZE);
    if (got == (UINT)HFILE_ERROR) {
        FileGaveOut = 1;
        return have ? have : (UINT)HFILE_ERROR;
    }
    BufferStart += BufferLength;
    BufferLength = got;
    FileGaveOut = got < ARCHIVE_BUFFER_SIZE;
    UINT take = rest < got ? rest : got;
    memcpy(to + have, ArchiveBuffer, take);
    BufferAt = take;
    return have + take;
}

LONG SeekArchive(LONG offset, int origin)
{
    DWORD end = BufferStart + BufferLength;  // where the file stands
    if (origin == FILE_CURRENT) {
        int64_t target = (int64_t)BufferStart + BufferAt + offset;
        if (target >= (int64_t)BufferStart && target <= (int64_t)end) {
            BufferAt = (UINT)(target - BufferStart);
            return (LONG)(DWORD)target;
        }
        // From where the file stands: the buffer's unread bytes lie
        // between it and the archive's position.
        LONG moved = _llseek(ArchiveFile, (LONG)(target - (int64_t)end), FILE_CURRENT);
        if (moved == HFILE_ERROR)
            return HFILE_ERROR;
        int gaveOut = FileGaveOut && target >= (int64_t)end;
        ResetArchiveBuffer((DWORD)moved);
        FileGaveOut = gaveOut;
        return moved;
    }
    LONG moved = _llseek(ArchiveFile, offset, origin);
    if (moved != HFILE_ERROR)
        ResetArchiveBuffer((DWORD)moved);
    return moved;
}
