// Windows' reserved device names. A path component that is one of them
// opens the device instead of a file or folder, in any folder, on every
// Windows and under Wine, so names from outside input are tested with it.
// Portable: both builds link it.
#ifndef KESTAL_DEVICENAME_H
#define KESTAL_DEVICENAME_H

// TRUE when component (one path component, no separators) names a device:
// CON, PRN, AUX, NUL, COM1 to COM9 or LPT1 to LPT9 in any case, alone or
// followed by blanks, and then by an extension ("nul.txt", "NUL .tar.gz"),
// by dots, or by a colon ("NUL:"), which Windows all drop before it looks.
int IsDeviceName(const char* component);

#endif
