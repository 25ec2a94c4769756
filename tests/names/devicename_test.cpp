// Which names Windows takes for devices: the reserved names in any case,
// alone or before an extension or a stream name (":x"), blanks before
// them dropped; and
// the look-alikes that are ordinary file names.
#include "devicename.h"
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct NameCase {
    const char* Name;
    bool Device;
};

// The case in the test log by its name, not as a byte dump.
static void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.Name;
}

const NameCase Names[] = {
    { "CON", true }, { "prn", true }, { "Aux", true }, { "nul", true },
    { "COM1", true }, { "com9", true }, { "LPT1", true }, { "lpt9", true },
    { "COM\xB9", true }, { "com\xB2", true }, { "LPT\xB3", true },  // superscripts 1, 2, 3
    { "CONIN$", true }, { "conout$", true },
    { "nul.txt", true }, { "NUL.tar.gz", true }, { "aux.", true }, { "nul..txt", true },
    { "NUL .txt", true }, { "nul ", true }, { "con   .log", true }, { "conin$.txt", true },
    { "nul:", true }, { "COM1:", true }, { "nul:x", true }, { "aux :x", true }, { "con:.txt", true },
    { "COM0", false }, { "LPT0.txt", false }, { "COM10", false }, { "LPT\xB4", false },
    { "COM", false }, { "LPT", false }, { " nul", false }, { "nulx", false }, { "xnul", false },
    { "con-a.txt", false }, { "CLOCK$", false }, { "conin", false }, { "CONOUT$x", false },
    { "", false }, { ".", false }, { "..", false }, { ".nul", false }, { "my nul.txt", false },
    { "lpt3  .x.y", true }, { "nul_", false }, { "PRN_", false },
    { "LPTA", false }, { "console", false }, { "auxiliary.txt", false }, { "c\xD3n", false },
    { "a:nul", false }, { "nulx:", false }, { ":nul", false },
};

class DeviceNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeviceNameTest, TellsDevicesFromFiles)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(c.Device, IsDeviceName(c.Name, strlen(c.Name)) != 0) << "\"" << c.Name << "\"";
}

INSTANTIATE_TEST_SUITE_P(Names, DeviceNameTest, ::testing::ValuesIn(Names));

// Only length bytes are looked at: a component inside a longer text.
TEST(DeviceName, LooksAtTheGivenLengthOnly)
{
    EXPECT_TRUE(IsDeviceName("nul\\rest", 3));
    EXPECT_TRUE(IsDeviceName("nulx", 3));
    EXPECT_FALSE(IsDeviceName("nul", 2));
}

// Any component of a path, with either separator; the drive and the
// empty components of doubled separators are no devices.
TEST(DeviceName, AnyComponentOfAPath)
{
    const NameCase Paths[] = {
        { "C:\\Program Files\\aux", true }, { "C:\\aux\\Kestal", true }, { "C:/x/COM1.log", true },
        { "nul", true }, { "C:\\Kestal\\nul .txt", true }, { "\\\\server\\share\\con", true },
        { "C:\\Kestal", false }, { "C:\\Kestal\\", false }, { "C:\\\\a//b", false }, { "", false },
        { "C:\\auxiliary\\console", false }, { "C:", false },
    };
    for (const NameCase& c : Paths)
        EXPECT_EQ(c.Device, PathHasDeviceName(c.Name) != 0) << "\"" << c.Name << "\"";
}

#ifdef _WIN32
// Windows' own answer for names the rule calls devices: each opens for
// writing in an existing folder without creating anything there.
TEST(DeviceName, WindowsOpensTheNamesAsDevices)
{
    CreateDirectoryA("C:\\kdevname", NULL);
    for (const char* name : { "nul", "NUL.txt", "nul .tar.gz", "Nul.", "NUL " }) {
        ASSERT_TRUE(IsDeviceName(name, strlen(name))) << name;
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

}  // namespace
