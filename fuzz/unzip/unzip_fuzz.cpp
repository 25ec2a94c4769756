// libFuzzer target: a whole ExtractArchive run on arbitrary archive bytes,
// once in test mode and once in extract mode into a temporary folder. Any
// crash, sanitizer report, leak or hang (-timeout) is a finding, and so is
// a file that appears anywhere but inside the output folder, or under a
// Windows device name: the host has no devices of those names, so a file
// made under one, or inside the folders "nul" and "con" that the output
// folder holds for kept paths, is a write that Windows would have sent to
// a device. The structure-aware mutator is in mutator.cpp.
#include "win32.h"
#include "devicename.h"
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

// Folders below the output folder that kept paths may use; the first two
// are device names, so nothing may ever be made inside them.
static const char* const KeptFolders[] = { "nul", "con", "d" };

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

// Aborts when a file in the folder has a device name; removes every file.
static void CheckAndClear(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        abort();
    while (struct dirent* entry = readdir(dir)) {
        std::string path = folder + "/" + entry->d_name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
            continue;
        if (IsDeviceName(entry->d_name, strlen(entry->d_name))) {
            fprintf(stderr, "file made under a device name: %s\n", path.c_str());
            abort();
        }
        unlink(path.c_str());
    }
    closedir(dir);
}

// After an extraction: no file under a device name, none in the device
// folders, and the output folder holds only files and its own folders.
static void CheckOutput(void)
{
    for (const char* name : KeptFolders) {
        std::string folder = OutputFolder + "/" + name;
        if (IsDeviceName(name, strlen(name)) && CountEntries(folder, false) != 0) {
            fprintf(stderr, "file made inside the device folder %s\n", name);
            abort();
        }
        CheckAndClear(folder);
    }
    CheckAndClear(OutputFolder);
    if (CountEntries(OutputFolder, false) != (int)(sizeof KeptFolders / sizeof KeptFolders[0]))
        abort();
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
    for (const char* name : KeptFolders)
        mkdir((OutputFolder + "/" + name).c_str(), 0777);
    NativeSetMessageBoxHook(SilentBox);
}

static void RunOnce(HWND window, const char* folder, unsigned short crcCheck, LONG keepPaths,
                    LONG skipEmpty, const char* password)
{
    ExtractRequest request;
    memset(&request, 0, sizeof request);
    request.ArchivePath = ArchivePath.c_str();
    request.OutputFolder = folder;
    request.CrcCheck = crcCheck;
    request.KeepPaths = keepPaths;
    request.SkipEmpty = skipEmpty;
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
    RunOnce(window, NULL, 1, 0, 0, NULL);
    // The exclusive or of the input's bytes picks the path mode, the CRC
    // check and the empty-member skip of the extraction, so that every
    // mutation may change them and all their combinations are explored.
    unsigned modes = 0;
    for (size_t i = 0; i < size; i++)
        modes ^= data[i];
    RunOnce(window, OutputFolder.c_str(), (modes >> 1) & 1, modes & 1, (modes >> 2) & 1, "fuzz");
    NativeDestroyWindow(window);
    CheckOutput();
    // Only the archive and the output folder may exist beside each other.
    if (CountEntries(Root, false) != 2)
        abort();
    return 0;
}
