// The scans by character, in a single-byte code page (Windows-1252: the
// native stand-in, and Wine in its default locale), where every byte is a
// character and the scans are the byte-wise ones.
#include "namescan.h"
#include "devicename.h"
#include "win32.h"
#include <gtest/gtest.h>
#include <string.h>

namespace {

struct ScanCase {
    const char* Text;
    int First, Last;  // offsets of the first and last separator, -1 for none
    bool Ends;
};

// 0x95 0x5C is "表" in code page 932; here it is two characters, the
// second a backslash.
const ScanCase SingleByteCases[] = {
    {"", -1, -1, false},
    {"name", -1, -1, false},
    {"a\\b/c", 1, 3, false},
    {"C:\\x\\", 2, 4, true},
    {"/", 0, 0, true},
    {"\x95\\.txt", 1, 1, false},
    {"\x95\\", 1, 1, true},
};

TEST(NameScan, EveryByteIsACharacterInASingleByteCodePage)
{
    for (const ScanCase& c : SingleByteCases) {
        SCOPED_TRACE(c.Text);
        const char* first = FirstNameSeparator(c.Text);
        const char* last = LastNameSeparator(c.Text);
        EXPECT_EQ(c.First, first ? (int)(first - c.Text) : -1);
        EXPECT_EQ(c.Last, last ? (int)(last - c.Text) : -1);
        EXPECT_EQ(c.Ends, EndsWithNameSeparator(c.Text) != 0);
    }
    for (int b = 0; b < 256; b++)
        EXPECT_FALSE(IsDBCSLeadByte((BYTE)b)) << b;
    const char text[] = "\x95\\";
    EXPECT_EQ(text + 1, NextNameChar(text));
    EXPECT_EQ(text + 2, NextNameChar(text + 1));
    EXPECT_EQ(text + 2, NextNameChar(text + 2));  // the terminator stays
}

}  // namespace
