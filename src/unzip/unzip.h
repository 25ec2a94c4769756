// The archive extraction engine: fill an ExtractRequest (zeroed first) and
// call ExtractArchive.
#ifndef KESTAL_UNZIP_H
#define KESTAL_UNZIP_H

#include "win32.h"

struct IncludeEntry {
    IncludeEntry* NextEntry;
    char EntryName[1];  // zero-terminated, allocated with the element
};

struct ExtractRequest {
    unsigned short CrcCheck;   // 1: a CRC-32 mismatch stops the run
    const char* ArchivePath;
    const char* OutputFolder;  // null: test mode
    IncludeEntry* IncludeList; // null: every member
    LONG KeepPaths;
    LONG StartOffset;
    HWND NotifyWindow;         // progress messages and owner of the boxes
    LONG Result;               // 2 failure reported, 99 cancelled; untouched on success
    LONG SkipEmpty;
    LONG HasPassword;
    const char* Password;
};

// 0 when a run is already in progress (nothing done), otherwise 1; the
// outcome is the request's Result.
int ExtractArchive(ExtractRequest* request);

// Dispatches every waiting message of the thread (translated, for the
// progress dialog's keys) and returns CancelRequested: the engine's pump at
// each progress report, and the required-file copy's between files.
int PumpMessages(void);

// The engine's traditional PKWARE cipher for a writer of encrypted members
// (mkdist): InitKeys sets the keys from a password, EncryptBuffer encrypts
// bytes in place, the keys following each plain byte. They are the keys a
// run uses: never while one is in progress.
void InitKeys(const char* password);
void EncryptBuffer(unsigned char* data, size_t length);

#endif
