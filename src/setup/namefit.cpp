// Whether every name that the install makes fits a MAX_PATH path in the
// install folder, found out at OK, before anything is created: otherwise
// setup would copy the text files and the stub and then stop at the first
// member whose path does not fit, with a half install. The members' names
// come from the local headers of setup.td, walked from its start without
// decoding anything, and from its central directory, which also names the
// members that a local walk cannot step over (a streaming writer's members
// without sizes, ZIP64 headers). The archive is outside input like any
// other: each walk reads within what the file holds and ends at the first
// record that is not of its kind (damage, which the engine reports
// itself).
#include "setupflow.h"
#include "setupstate.h"
#include "shellext.h"
#include "namescan.h"
#include "littleendian.h"
#include <string.h>

#define LOCAL_HEADER_SIGNATURE 0x04034B50u
#define DESCRIPTOR_SIGNATURE 0x08074B50u
#define LOCAL_HEADER_BYTES 30
#define DESCRIPTOR_BYTES 12
#define FLAG_DATA_DESCRIPTOR 8
#define FLAG_UTF8_NAME 0x800
#define CENTRAL_HEADER_SIGNATURE 0x02014B50u
#define CENTRAL_HEADER_BYTES 46
#define END_RECORD_SIGNATURE 0x06054B50u
#define END_RECORD_BYTES 22
// The end record lies within its own size and the longest comment of the
// file's end.
#define END_RECORD_REACH (END_RECORD_BYTES + 65535)
// _llseek takes a signed offset from the start; an archive beyond it is
// walked as far as that reaches.
#define LAST_WALKED_POSITION 0x7FFFFFFFu

// Keeps name as the longest one when it is longer than the one before.
static void KeepLongest(const char* name, size_t length, char* longest, size_t* longestLength)
{
    if (length <= *longestLength)
        return;
    *longestLength = length;
    size_t kept = length < MAX_PATH - 1 ? length : MAX_PATH - 1;
    memcpy(longest, name, kept);
    longest[kept] = '\0';
}

// The name a member is written under in the install folder: the part after
// its last separator, looking from the second character on, as the engine
// takes it; a folder entry (ending in a separator) is written under none.
// The engine's BaseName takes the same part, but it is internal to the
// engine (engine.h), which setup reaches only through unzip.h; both step
// by character with NextNameChar, so they find the same separator.
static const char* MemberBaseName(const char* stored)
{
    if (!*stored || EndsWithNameSeparator(stored))
        return NULL;
    const char* separator = LastNameSeparator(NextNameChar(stored));
    return separator ? separator + 1 : stored;
}

// Keeps the name a member is written under, stored (nameLength bytes) with
// the header's flags. A name flagged UTF-8 is measured as the engine
// writes it, in the ANSI code page (when it has no exact form there the
// engine refuses it, and its stored length stands). A stored name that
// does not fit MAX_PATH itself the engine refuses in any folder: it is
// kept whole, so that OK refuses rather than the install stopping half way.
static void KeepMemberName(char* name, unsigned nameLength, unsigned flags, char* longest,
                           size_t* longestLength)
{
    static WCHAR wide[65536];
    static char ansi[65536 * 2];
    name[nameLength] = '\0';
    if (nameLength >= MAX_PATH) {
        KeepLongest(name, nameLength, longest, longestLength);
        return;
    }
    if (flags & FLAG_UTF8_NAME) {
        int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, 65536);
        BOOL lossy = FALSE;
        if (units > 0 && WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, ansi,
                                             (int)sizeof ansi, NULL, &lossy) > 0 && !lossy)
            name = ansi;
    }
    const char* base = MemberBaseName(name);
    if (base)
        KeepLongest(base, strlen(base), longest, longestLength);
}

// Walks the central directory that the end record names, keeping the
// longest member name. Unreadable, or not where the end record says, it
// keeps what it has seen.
static void WalkCentralNames(HFILE file, char* longest, size_t* longestLength)
{
    static unsigned char tail[END_RECORD_REACH];
    static char name[65536];
    LONG size = _llseek(file, 0, FILE_END);
    if (size == HFILE_ERROR || size < END_RECORD_BYTES)
        return;
    LONG reach = size < END_RECORD_REACH ? size : END_RECORD_REACH;
    if (_llseek(file, size - reach, FILE_BEGIN) == HFILE_ERROR
        || _lread(file, tail, (UINT)reach) != (UINT)reach)
        return;
    LONG at = reach - END_RECORD_BYTES;
    while (at >= 0 && ReadLittleEndian32(tail + at) != END_RECORD_SIGNATURE)
        at--;
    if (at < 0)
        return;
    unsigned count = ReadLittleEndian16(tail + at + 10);
    DWORD offset = ReadLittleEndian32(tail + at + 16);
    if (offset > LAST_WALKED_POSITION || _llseek(file, (LONG)offset, FILE_BEGIN) == HFILE_ERROR)
        return;
    // A ZIP64 archive's count may say 0xFFFF; the records end the walk then.
    for (unsigned i = 0; count == 0xFFFF || i < count; i++) {
        unsigned char header[CENTRAL_HEADER_BYTES];
        if (_lread(file, header, sizeof header) != sizeof header
            || ReadLittleEndian32(header) != CENTRAL_HEADER_SIGNATURE)
            return;
        unsigned flags = ReadLittleEndian16(header + 8);
        unsigned nameLength = ReadLittleEndian16(header + 28);
        LONG rest = (LONG)ReadLittleEndian16(header + 30) + ReadLittleEndian16(header + 32);
        if (_lread(file, name, nameLength) != nameLength)
            return;
        KeepMemberName(name, nameLength, flags, longest, longestLength);
        if (_llseek(file, rest, FILE_CURRENT) == HFILE_ERROR)
            return;
    }
}

// Walks the local headers of archive, keeping the longest member base
// name. Unreadable or ended early, it keeps what it has seen.
static void WalkMemberNames(const char* archive, char* longest, size_t* longestLength)
{
    static char name[65536];  // a name length is 16 bits
    unsigned char header[LOCAL_HEADER_BYTES];
    HFILE file = _lopen(archive, OF_READ | OF_SHARE_DENY_WRITE);
    if (file == HFILE_ERROR)
        return;
    DWORD position = 0;
    for (;;) {
        if (_lread(file, header, sizeof header) != sizeof header
            || ReadLittleEndian32(header) != LOCAL_HEADER_SIGNATURE)
            break;
        unsigned flags = ReadLittleEndian16(header + 6);
        unsigned nameLength = ReadLittleEndian16(header + 26);
        DWORD compressed = ReadLittleEndian32(header + 18);
        DWORD extra = ReadLittleEndian16(header + 28);
        if (_lread(file, name, nameLength) != nameLength)
            break;
        KeepMemberName(name, nameLength, flags, longest, longestLength);
        // A streaming writer's member without sizes cannot be stepped over.
        if ((flags & FLAG_DATA_DESCRIPTOR) && compressed == 0)
            break;
        unsigned long long next = (unsigned long long)position + sizeof header + nameLength + extra
                                  + compressed;
        if ((flags & FLAG_DATA_DESCRIPTOR) && next + 4 <= LAST_WALKED_POSITION) {
            unsigned char signature[4];
            if (_llseek(file, (LONG)next, FILE_BEGIN) == HFILE_ERROR
                || _lread(file, signature, sizeof signature) != sizeof signature)
                break;
            next += (ReadLittleEndian32(signature) == DESCRIPTOR_SIGNATURE ? 4 : 0)
                    + DESCRIPTOR_BYTES;
        }
        if (next > LAST_WALKED_POSITION || _llseek(file, (LONG)next, FILE_BEGIN) == HFILE_ERROR)
            break;
        position = (DWORD)next;
    }
    WalkCentralNames(file, longest, longestLength);
    _lclose(file);
}

// The longest name that the install makes in the install folder, into
// longest (MAX_PATH, cut to fit); its length.
size_t LongestInstalledName(char* longest)
{
    char archive[MAX_PATH];
    size_t length = 0;
    longest[0] = '\0';
    BOOL written;
    for (int i = 0; const char* name = InstallName(i, &written); i++)
        KeepLongest(name, strlen(name), longest, &length);
    if (ComposePath(archive, SourceDir, "setup.td"))
        WalkMemberNames(archive, longest, &length);
    return length;
}
