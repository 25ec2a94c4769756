// The hand-over of the product archive to the extraction engine.
#include "setupflow.h"
#include "setupstate.h"
#include "unzip.h"
#include <string.h>

BOOL LocateProductArchive(char* archive, BOOL mustExist)
{
    if (!ComposePath(archive, SourceDir, "setup.td")
        || (mustExist && ProbeFile(archive, &LastFindData) != 0)) {
        MessageBoxA(NULL, "setup.td is missing", NULL, MB_OK);
        return FALSE;
    }
    return TRUE;
}

// Extracts every member of "setup.td" into the install folder, with the
// progress dialog hWnd watching; FALSE after a reported failure or a cancel.
BOOL ExtractProductArchive(HWND hWnd)
{
    char archive[MAX_PATH];
    ExtractRequest request;
    memset(&request, 0, sizeof request);
    // The OK handler found the archive at this path, so it fits: the check
    // only guards the buffer. A file gone since then fails the engine's open.
    if (!LocateProductArchive(archive, FALSE))
        return FALSE;
    request.ArchivePath = archive;
    request.OutputFolder = InstallFolder;
    request.NotifyWindow = hWnd;
    // A damaged archive must not install damaged files and report success.
    request.CrcCheck = 1;
    if (!ExtractArchive(&request))
        return FALSE;
    return request.Result == 0;
}
