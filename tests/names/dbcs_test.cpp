// The scans by character in code page 932, as Wine runs in the ja_JP.UTF-8
// locale (ctest sets it for this program): "表" is 0x95 0x5C, a lead byte
// and a second byte that a byte-wise scan takes for a backslash. The
// engine's base name and the device rule step over it; real separators
// still count.
#include "namescan.h"
#include "devicename.h"
#include "engine.h"
#include <gtest/gtest.h>
#include <windows.h>

namespace {

#define HYO "\x95\x5C"       // 表
#define HYOJI "\x95\x5C\x8E\xA6"  // 表示

TEST(CodePage932, RunsInTheJapaneseCodePage)
{
    ASSERT_EQ(932u, GetACP()) << "run with LC_ALL=ja_JP.UTF-8";
    EXPECT_TRUE(IsDBCSLeadByte(0x95));
    EXPECT_FALSE(IsDBCSLeadByte('\\'));
}

TEST(CodePage932, SeparatorsOnlyWhereACharacterBegins)
{
    EXPECT_EQ(nullptr, FirstNameSeparator(HYO ".txt"));
    EXPECT_EQ(nullptr, LastNameSeparator(HYOJI));
    EXPECT_FALSE(EndsWithNameSeparator("C:\\x\\" HYO));
    EXPECT_TRUE(EndsWithNameSeparator("C:\\x\\" HYO "\\"));
    const char path[] = "C:\\" HYO "\\" HYO;
    EXPECT_EQ(path + 5, LastNameSeparator(path));
    EXPECT_EQ(path + 2, FirstNameSeparator(path));
    const char text[] = HYO;
    EXPECT_EQ(text + 2, NextNameChar(text));
}

TEST(CodePage932, MemberBaseNamesKeepTheirCharacters)
{
    EXPECT_STREQ(HYO ".txt", BaseName(HYO ".txt"));
    EXPECT_STREQ(HYO, BaseName(HYO));
    EXPECT_STREQ("readme.txt", BaseName(HYOJI "/readme.txt"));
    EXPECT_STREQ(HYO ".txt", BaseName("docs\\" HYO ".txt"));
}

TEST(CodePage932, DeviceNamesOnlyInWholeComponents)
{
    EXPECT_FALSE(PathHasDeviceName(HYO "NUL"));
    EXPECT_FALSE(PathHasDeviceName("x\\" HYO "COM1.txt"));
    EXPECT_TRUE(PathHasDeviceName(HYO "\\NUL"));
    EXPECT_TRUE(PathHasDeviceName(HYOJI "/aux.txt"));
}

}  // namespace
