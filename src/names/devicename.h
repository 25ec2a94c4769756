// Windows reserved device names. A file name such as "NUL.txt", "aux" or
// "COM1.log", in any folder, opens the device instead of a file: whatever
// is written to it goes to a port or the console or vanishes, and the
// write reports success. Names that reach the file system from outside (an
// archive's members, a typed folder) are tested here before anything is
// opened under them.
#ifndef KESTAL_DEVICENAME_H
#define KESTAL_DEVICENAME_H

#include <stddef.h>

// Whether one path component (length bytes of ANSI text, no separator) is
// a device name: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, COM and
// LPT followed by a superscript 1, 2 or 3, CONIN$ or CONOUT$, in any case,
// alone or followed by an extension ("NUL.tar.gz") or a stream name
// ("nul:", "COM1:x"), with or without blanks between the name and what
// follows ("NUL .txt", "nul "). COM0, LPT0 and a name with blanks in front
// (" nul") are ordinary names.
int IsDeviceName(const char* component, size_t length);

// The length of the device name that a component opens, as it stands at
// the component's start ("NUL" of "NUL .txt", "COM1" of "COM1:x"), or 0
// when IsDeviceName is false for it.
size_t DeviceNameLength(const char* component, size_t length);

// Whether any component of a path ('\' or '/' separated) is a device name.
int PathHasDeviceName(const char* path);

// The one walk over the components of a path ('\' or '/' separated), for
// every rule that looks at each component: visit sees each component in
// turn (length bytes at component, possibly none between two separators),
// last nonzero for the one after the final separator, and the walk ends
// with the first nonzero value it returns (0 when none does).
typedef int (*PathComponentVisitor)(const char* component, size_t length, int last,
                                    void* context);
int WalkPathComponents(const char* path, PathComponentVisitor visit, void* context);

#endif
