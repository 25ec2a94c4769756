// libFuzzer target: a whole ExtractArchive run on arbitrary archive bytes,
// once in test mode and once in extract mode into a temporary folder. Any
// crash, sanitizer report or leak is a finding, and so is a file that
// appears anywhere but inside the output folder.
#include "win32.h"
#include "setupstate.h"
#include "unzip.h"
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

static std::string Root, ArchivePath, OutputFolder;

static int SilentBox(HWND, LPCSTR, LPCSTR, UINT)
{
    return IDOK;
}

static LRESULT SilentWindow(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// Names in a folder other than "." and "..".
static int CountEntries(const std::string& folder, bool remove)
{
    int count = 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return -1;
    while (struct dirent* entry = readdir(dir)) {
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, ".."))
            continue;
        count++;
        if (remove)
            unlink((folder + "/" + entry->d_name).c_str());
    }
    closedir(dir);
    return count;
}

static void Setup(void)
{
    char pattern[] = "/tmp/kxfuzzXXXXXX";
    if (!mkdtemp(pattern))
        abort();
    Root = pattern;
    ArchivePath = Root + "/in.zip";
    OutputFolder = Root + "/out";
    mkdir(OutputFolder.c_str(), 0777);
    NativeSetMessageBoxHook(SilentBox);
}

static void RunOnce(HWND window, const char* folder, unsigned short crcCheck, LONG keepPaths,
                    const char* password)
{
    ExtractRequest request;
    memset(&request, 0, sizeof request);
    request.ArchivePath = ArchivePath.c_str();
    request.OutputFolder = folder;
    request.CrcCheck = crcCheck;
    request.KeepPaths = keepPaths;
    request.NotifyWindow = window;
    request.HasPassword = password != NULL;
    request.Password = password;
    if (ExtractArchive(&request) != 1)
        abort();
    if (request.Result != 0 && request.Result != 2)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (Root.empty())
        Setup();
    FILE* file = fopen(ArchivePath.c_str(), "wb");
    if (!file)
        abort();
    fwrite(data, 1, size, file);
    fclose(file);
    HWND window = NativeCreateWindow(SilentWindow);
    CancelRequested = 0;
    RunOnce(window, NULL, 1, 0, NULL);
    // The first input byte picks the path mode, so both are explored.
    RunOnce(window, OutputFolder.c_str(), 0, size && (data[0] & 1), "fuzz");
    NativeDestroyWindow(window);
    CountEntries(OutputFolder, true);
    // Only the archive and the output folder may exist beside each other.
    if (CountEntries(Root, false) != 2)
        abort();
    return 0;
}
