// File times as the tests under Wine read and compare them.
#ifndef KESTAL_FILETIMES_H
#define KESTAL_FILETIMES_H

#include <windows.h>
#include <string>

// The last-write time of path as the file system keeps it; 0 when there is
// no such file.
FILETIME LastWriteTime(const std::string& path);
// Equal to the 100 ns.
bool SameTime(const FILETIME& a, const FILETIME& b);

#endif
