// Starting and stopping the helper process holder.exe (holder.c), which
// holds files from another process: DLLs loaded, as Explorer and a File
// Manager hold their extensions, or files kept open for reading.
#ifndef KESTAL_FILEHOLDER_H
#define KESTAL_FILEHOLDER_H

#include <windows.h>
#include <string>
#include <vector>

// mode "hold" (never released), "after" (released ms after start) or
// "reload" (the File Manager stand-in, with a "WFS_Frame" window when
// fileManager); open: the files are opened for reading, not loaded.
// Returns once every file is held; NULL after a test failure.
HANDLE StartHolder(const char* mode, DWORD ms, bool fileManager,
                   const std::vector<std::string>& files, bool open = false);
// Ends the holder, which lets its files go with it.
void StopHolder(HANDLE process);

#endif
