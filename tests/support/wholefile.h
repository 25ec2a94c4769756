// Whole files as the tests read and write them, in both builds: the bytes
// of a file in one string.
#ifndef KESTAL_WHOLEFILE_H
#define KESTAL_WHOLEFILE_H

#include <string>

// The bytes of the file at path; "<missing>" when it cannot be opened, so
// that a missing file never passes for an empty one.
std::string ReadWholeFile(const std::string& path);
// Makes bytes the whole content of the file at path; false (and a test
// failure) when it cannot.
bool WriteWholeFile(const std::string& path, const std::string& bytes);

#endif
