// The longest name that an install makes, found at OK before anything is
// created: the fixed names, the text files and every member's base name
// from setup.td's local headers, walked without decoding. setup.td is
// outside input: hostile headers end the walk, never read past the file.
#include "flowtest.h"
#include "setupflow.h"
#include "setupstate.h"
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// A local file header with its name and data, as a ZIP writer puts it.
std::string LocalHeader(const std::string& name, unsigned flags, const std::string& data,
                        unsigned long long compressed = ~0ull, unsigned nameLength = ~0u)
{
    auto word = [](unsigned value) { return std::string{(char)(value & 0xFF), (char)(value >> 8 & 0xFF)}; };
    auto dword = [&](unsigned long value) { return word(value & 0xFFFF) + word(value >> 16 & 0xFFFF); };
    unsigned long size = compressed == ~0ull ? (unsigned long)data.size() : (unsigned long)compressed;
    return "PK\x03\x04" + word(10) + word(flags) + word(0) + word(0) + word(0x21) + dword(0) +
           dword(size) + dword((unsigned long)data.size()) +
           word(nameLength == ~0u ? (unsigned)name.size() : nameLength) + word(0) + name + data;
}

const std::string CentralStart = "PK\x01\x02" + std::string(42, '\0');

// A central directory of the names given (with flags), at offset, and its
// end record: what names a member that the local walk cannot step over.
std::string CentralDirectory(const std::vector<std::pair<std::string, unsigned>>& names,
                             unsigned long offset)
{
    auto word = [](unsigned value) { return std::string{(char)(value & 0xFF), (char)(value >> 8 & 0xFF)}; };
    auto dword = [&](unsigned long value) { return word(value & 0xFFFF) + word(value >> 16 & 0xFFFF); };
    std::string directory;
    for (const auto& name : names)
        directory += "PK\x01\x02" + word(20) + word(10) + word(name.second) + std::string(18, '\0') +
                     word((unsigned)name.first.size()) + std::string(16, '\0') + name.first;
    return directory + "PK\x05\x06" + std::string(4, '\0') + word((unsigned)names.size()) +
           word((unsigned)names.size()) + dword((unsigned long)directory.size()) + dword(offset) +
           word(0);
}

struct LongestCase {
    const char* Title;
    std::string Archive;
    std::string Longest;
};

class LongestName : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = MakeTestRoot();
        lstrcpyA(SourceDir, root.c_str());
    }
    void TearDown() override { RemoveTree(root); }
    std::string root;
};

TEST_F(LongestName, FixedNamesTextFilesAndEveryWalkedMember)
{
    const std::string handbook = "KESTAL-HANDBOOK.PDF";
    const std::string longBase(200, 'm');
    const LongestCase cases[] = {
        {"no archive: the fixed names and text files", "", "TDSHLSTB.DLL"},
        {"a short member changes nothing", LocalHeader("a.txt", 0, "x") + CentralStart,
         "TDSHLSTB.DLL"},
        {"the longest member, after others",
         LocalHeader("a.txt", 0, "x") + LocalHeader(handbook, 0, "yy") +
             LocalHeader("b.txt", 0, "") + CentralStart,
         handbook},
        {"the base name counts, not the stored folders",
         LocalHeader(std::string(200, 'd') + "/" + handbook, 0, "z"), handbook},
        {"a stored name that no path can hold counts whole (the engine refuses it)",
         LocalHeader(std::string(240, 'd') + "/" + handbook, 0, "z"),
         std::string(240, 'd') + "/" + handbook},
        {"a member behind a streamed one, named by the central directory",
         LocalHeader("a.txt", 8, "x", 0) +
             CentralDirectory({{"a.txt", 8}, {handbook, 0}}, LocalHeader("a.txt", 8, "x", 0).size()),
         handbook},
        {"a UTF-8 name counts as it is written, in the ANSI code page",
         LocalHeader(std::string(150, 'e') + "\xC3\xA9.txt", 0x800, "z"),
         std::string(150, 'e') + "\xE9.txt"},
        {"a backslash separates as a slash does", LocalHeader("docs\\" + handbook, 0, "z"),
         handbook},
        {"a folder entry is written under no name",
         LocalHeader(std::string(100, 'f') + "/", 0, "") + LocalHeader("a.txt", 0, "x"),
         "TDSHLSTB.DLL"},
        {"a member behind one with a data descriptor (signed)",
         LocalHeader("a.txt", 8, "x") + "PK\x07\x08" + std::string(12, '\0') +
             LocalHeader(handbook, 0, "z"),
         handbook},
        {"a member behind one with a data descriptor (unsigned)",
         LocalHeader("a.txt", 8, "x") + std::string(12, '\0') + LocalHeader(handbook, 0, "z"),
         handbook},
        {"a base name longer than any path", LocalHeader(longBase, 0, ""), longBase},
        {"nothing after a streamed member without sizes",
         LocalHeader("a.txt", 8, "x", 0) + LocalHeader(handbook, 0, "z"), "TDSHLSTB.DLL"},
        {"nothing after damage", LocalHeader("a.txt", 0, "x") + "junk" + LocalHeader(handbook, 0, "z"),
         "TDSHLSTB.DLL"},
        {"a compressed size past the file's end",
         LocalHeader(handbook, 0, "x", 0xFFFFFFF0ull) + LocalHeader(std::string(30, 'n'), 0, ""),
         handbook},
        {"a name longer than the file holds", LocalHeader("short", 0, "", ~0ull, 65535),
         "TDSHLSTB.DLL"},
        {"a cut header", LocalHeader(handbook, 0, "x").substr(0, 20), "TDSHLSTB.DLL"},
    };
    for (const LongestCase& c : cases) {
        SCOPED_TRACE(c.Title);
        std::string archive = root + "setup.td";
        DeleteFileA(archive.c_str());
        if (!c.Archive.empty()) {
            ASSERT_TRUE(WriteWholeFile(archive, c.Archive));
        }
        char longest[MAX_PATH];
        size_t length = LongestInstalledName(longest);
        EXPECT_EQ(c.Longest.size(), length);
        EXPECT_EQ(c.Longest.substr(0, MAX_PATH - 1), longest);
    }
}

}  // namespace
