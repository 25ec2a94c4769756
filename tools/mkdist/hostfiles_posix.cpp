// hostfiles.h over POSIX, for the native mkdist.
#include "hostfiles.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// The text of the last C library error.
static std::string ErrnoText()
{
    return strerror(errno);
}

// The kind of thing at path (links followed).
HostKind HostKindOf(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return HostMissing;
    if (S_ISDIR(info.st_mode))
        return HostFolder;
    return S_ISREG(info.st_mode) ? HostFile : HostOther;
}

// The size of a file in bytes (links followed).
bool HostFileSize(const std::string& path, unsigned long long* size, std::string* error)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *error = "cannot read " + path + ": " + ErrnoText();
        return false;
    }
    *size = (unsigned long long)info.st_size;
    return true;
}

// Whether the file can be opened for reading.
bool HostCanRead(const std::string& path)
{
    return access(path.c_str(), R_OK) == 0;
}

// The names in a folder, "." and ".." left out.
bool HostListFolder(const std::string& folder, std::vector<std::string>* names,
                    std::string* error)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        *error = "cannot read the folder " + folder + ": " + ErrnoText();
        return false;
    }
    names->clear();
    while (struct dirent* entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names->push_back(entry->d_name);
    closedir(dir);
    return true;
}

// folder and name joined with "/".
std::string HostJoin(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Creates a folder.
bool HostMakeFolder(const std::string& path, std::string* error)
{
    if (mkdir(path.c_str(), 0777) == 0)
        return true;
    *error = "cannot create the output folder " + path + ": " + ErrnoText();
    return false;
}

// Removes a folder if it is empty (rmdir refuses any other).
void HostRemoveEmptyFolder(const std::string& path)
{
    rmdir(path.c_str());
}

// Whether both paths name one file or folder.
bool HostSameFile(const std::string& a, const std::string& b)
{
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The last-write time, cut to Windows' 100 ns.
bool HostLastWrite(const std::string& path, HostStamp* stamp, std::string* error)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *error = "cannot read " + path + ": " + ErrnoText();
        return false;
    }
    *stamp = info.st_mtim;
    stamp->tv_nsec -= stamp->tv_nsec % 100;
    return true;
}

// Gives a file the stamp as its last-access and last-write time.
bool HostSetLastWrite(const std::string& path, const HostStamp& stamp, std::string* error)
{
    struct timespec times[2] = { stamp, stamp };
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        *error = "cannot set the time of " + path + ": " + ErrnoText();
        return false;
    }
    return true;
}

// Local time in the two MS-DOS fields, to the even second below.
bool HostDosTime(const HostStamp& stamp, unsigned* dosTime, unsigned* dosDate)
{
    struct tm local;
    time_t when = stamp.tv_sec;
    if (!localtime_r(&when, &local))
        return false;
    if (local.tm_year < 80 || local.tm_year > 207)
        return false;
    *dosTime = (unsigned)(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    *dosDate = (unsigned)((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    return true;
}

// Bytes from /dev/urandom; rand() only when it cannot be read.
void HostRandomBytes(unsigned char* bytes, size_t count)
{
    FILE* random = fopen("/dev/urandom", "rb");
    if (!random || fread(bytes, 1, count, random) != count)
        for (size_t i = 0; i < count; i++)
            bytes[i] = (unsigned char)rand();
    if (random)
        fclose(random);
}
