// What mkdist needs of the file system where it runs: folders, file
// kinds, last-write times, identity and random bytes. One implementation
// over POSIX (hostfiles_posix.cpp) for the native tool, one over Win32
// (hostfiles_win32.cpp) for mkdist.exe; mkdist.cpp itself stays portable.
#ifndef KESTAL_MKDIST_HOSTFILES_H
#define KESTAL_MKDIST_HOSTFILES_H

#include <stddef.h>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
typedef FILETIME HostStamp;  // exact to the 100 ns that Windows keeps
#else
#include <time.h>
typedef struct timespec HostStamp;
#endif

// What a path names; HostOther for devices, pipes and the like.
enum HostKind { HostMissing, HostFile, HostFolder, HostOther };

// The kind of thing at path (links followed).
HostKind HostKindOf(const std::string& path);

// The size of a file in bytes (links followed).
bool HostFileSize(const std::string& path, unsigned long long* size, std::string* error);

// Whether the file can be opened for reading.
bool HostCanRead(const std::string& path);

// The names in a folder, "." and ".." left out, in no particular order.
bool HostListFolder(const std::string& folder, std::vector<std::string>* names,
                    std::string* error);

// folder and name joined with this system's separator.
std::string HostJoin(const std::string& folder, const std::string& name);

// Creates a folder (its parent must exist).
bool HostMakeFolder(const std::string& path, std::string* error);

// Removes a folder if it is empty; what it holds is never touched.
void HostRemoveEmptyFolder(const std::string& path);

// Whether both paths name one file or folder.
bool HostSameFile(const std::string& a, const std::string& b);

// The last-write time, cut to the 100 ns that Windows keeps: setup compares
// stamps to the bit, so a finer one would not survive the round trip.
bool HostLastWrite(const std::string& path, HostStamp* stamp, std::string* error);

// Gives a file the stamp as its last-access and last-write time.
bool HostSetLastWrite(const std::string& path, const HostStamp& stamp, std::string* error);

// The stamp as local time in the two 16-bit MS-DOS fields, to the even
// second below; false outside 1980 to 2107.
bool HostDosTime(const HostStamp& stamp, unsigned* dosTime, unsigned* dosDate);

// Unpredictable bytes for the encryption header.
void HostRandomBytes(unsigned char* bytes, size_t count);

#endif
