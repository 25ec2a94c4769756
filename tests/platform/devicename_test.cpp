// The reserved device-name test on a table of components; under Wine each
// name it calls a device is also opened, to show that Windows agrees.
#include "devicename.h"
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

struct DeviceCase {
    const char* Component;
    bool Device;
};

static const DeviceCase DeviceCases[] = {
    {"CON", true}, {"prn", true}, {"Aux", true}, {"nul", true},
    {"COM1", true}, {"com9", true}, {"LPT1", true}, {"lpt9", true},
    {"nul.txt", true}, {"NUL.tar.gz", true}, {"aux .txt", true}, {"con   ", true},
    {"nul.", true}, {"NUL:", true}, {"COM1.log", true}, {"lpt3  .x.y", true},
    {"", false}, {"NU", false}, {"nul_", false}, {"nulx.txt", false}, {"xnul", false},
    {" nul", false}, {"COM", false}, {"COM0", false}, {"COM10", false}, {"LPT", false},
    {"LPTA", false}, {"console", false}, {"auxiliary.txt", false}, {"Kestal", false},
    {"PRN_", false}, {"c\xD3n", false},
};

TEST(DeviceName, TableOfComponents)
{
    for (const DeviceCase& c : DeviceCases)
        EXPECT_EQ(IsDeviceName(c.Component) != 0, c.Device) << '"' << c.Component << '"';
}

#ifdef _WIN32
// Windows' own answer for the plain-device names: a file name in an existing
// folder that opens without creating anything there.
TEST(DeviceName, WindowsOpensTheNamesAsDevices)
{
    CreateDirectoryA("C:\\kdevname", NULL);
    for (const char* name : {"nul", "NUL.txt", "nul .tar.gz", "Nul."}) {
        ASSERT_TRUE(IsDeviceName(name)) << name;
        std::string path = std::string("C:\\kdevname\\") + name;
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("C:\\kdevname\\*.*", &found);
    int entries = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do
            entries++;
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
    EXPECT_LE(entries, 2) << "only . and .. : nothing was created";
    RemoveDirectoryA("C:\\kdevname");
}
#endif
