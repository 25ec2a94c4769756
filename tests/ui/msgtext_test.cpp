// LoadMessageText, ShowMessage and CenterWindow, against the program's own
// string table and a test-only table (ids 2000 and up) with the edge cases.
// Under Wine both tables are linked resources and the boxes are real; the
// native build serves the same tables through its platform layer.
#include "msgtext.h"
#include "setupstate.h"
#include "boxes.h"
#include "programtable.h"
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>

#ifndef MB_DEFBUTTON2
#define MB_DEFBUTTON2 0x00000100L  // passed through; the native layer has no use for it
#endif

#define TEST_TEXT(id, text) { id, text },
static const TableEntry TestTable[] = {
#include "test_strings.def"
};
#undef TEST_TEXT

static std::string ProgramEntry(UINT id)
{
    if (const char* text = TableText(id))
        return text;
    ADD_FAILURE() << "no entry " << id << " in strings.def";
    return "";
}

static std::string Repeat(char c, size_t count) { return std::string(count, c); }

#ifndef _WIN32
// Natively the two tables are served together, as the test program's
// resources are under Wine.
static std::vector<NativeStringEntry> BothTables()
{
    std::vector<NativeStringEntry> table;
    for (const TableEntry& entry : ProgramTable)
        table.push_back({ entry.Id, entry.Text });
    for (const TableEntry& entry : TestTable)
        table.push_back({ entry.Id, entry.Text });
    return table;
}
static std::vector<NativeStringEntry> ServedTable = BothTables();
#endif

class MessageTexts : public testing::Test {
protected:
    void SetUp() override
    {
#ifdef _WIN32
        AppInstance = GetModuleHandleA(NULL);
#else
        NativeSetStringTable(ServedTable.data(), (unsigned)ServedTable.size());
#endif
        strcpy(SetupCaption, ProgramEntry(1021).c_str());
    }
    void TearDown() override
    {
#ifndef _WIN32
        NativeSetStringTable(NULL, 0);
#endif
    }
};

// The chains of the table and entries that join nothing. (The product's
// texts and the lengths of its joined texts are checked against SETUP.EXE
// by the resource tests, the one place where they are typed in.)
TEST_F(MessageTexts, JoinsChainsWithoutTheirMarks)
{
    struct Case {
        UINT Id;
        std::string Expected;
    } cases[] = {
        { 1039, ProgramEntry(1039).substr(1) + ProgramEntry(1040).substr(1) +
                    ProgramEntry(1041).substr(1) + ProgramEntry(1042) },
        { 1040, ProgramEntry(1040).substr(1) + ProgramEntry(1041).substr(1) +
                    ProgramEntry(1042) },
        { 1044, ProgramEntry(1044).substr(1) + ProgramEntry(1045) },
        { 1046, ProgramEntry(1046).substr(1) + ProgramEntry(1047).substr(1) +
                    ProgramEntry(1048) },
        { 1042, ProgramEntry(1042) },
        { 1021, ProgramEntry(1021) },
    };
    StartBoxes();
    for (const Case& c : cases) {
        std::string text = LoadMessageText(c.Id);
        EXPECT_EQ(c.Expected, text) << "id " << c.Id;
        EXPECT_EQ(std::string::npos, text.find('!')) << "id " << c.Id;
    }
    EXPECT_TRUE(StopBoxes().empty());
}

// The last three results stay valid; the fourth call reuses the first buffer.
TEST_F(MessageTexts, RotatesThreeBuffers)
{
    char* first = LoadMessageText(1021);
    char* second = LoadMessageText(1024);
    char* third = LoadMessageText(1052);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_NE(first, third);
    char* fourth = LoadMessageText(1035);
    EXPECT_EQ(first, fourth);
    EXPECT_EQ(ProgramEntry(1024), second);
    EXPECT_EQ(ProgramEntry(1052), third);
    EXPECT_EQ(ProgramEntry(1035), fourth);
    EXPECT_EQ(second, LoadMessageText(1021));
    EXPECT_EQ(third, LoadMessageText(1021));
}

// The limit of a joined text, over-long entries and missing entries: the
// text returned and the internal-error box, if any.
TEST_F(MessageTexts, LimitsAndMissingEntries)
{
    struct Case {
        UINT Id;
        std::string Expected;
        const char* Box;  // text of the expected box, or null for none
    } cases[] = {
        { 2000, "after the bare mark", NULL },
        { 2010, Repeat('a', 299) + Repeat('b', 213), NULL },
        { 2050, Repeat('a', 299) + Repeat('b', 212) + "z", NULL },
        { 2020, Repeat('a', 299), "Internal error: string resource too long: 2021" },
        { 2060, Repeat('a', 299), "Internal error: string resource too long: 2061" },
        { 2030, "", "Internal error: string resource too long: 2030" },
        { 2031, "", "Internal error: string resource too long: 2031" },
        { 2040, "first part ", "Internal error: string resource not found: 2041" },
        { 1999, "", "Internal error: string resource not found: 1999" },
        { 1007, "", "Internal error: string resource not found: 1007" },
    };
    for (const Case& c : cases) {
        StartBoxes({ IDOK });
        std::string text = LoadMessageText(c.Id);
        std::vector<SeenBox> boxes = StopBoxes();
        EXPECT_EQ(c.Expected, text) << "id " << c.Id;
        if (!c.Box) {
            EXPECT_TRUE(boxes.empty()) << "id " << c.Id;
            continue;
        }
        ASSERT_EQ(1u, boxes.size()) << "id " << c.Id;
        EXPECT_EQ(c.Box, boxes[0].Text);
        EXPECT_EQ(DefaultBoxCaption, boxes[0].Caption);
        EXPECT_EQ((HWND)NULL, boxes[0].Owner);
        EXPECT_EQ((UINT)MB_ICONERROR, boxes[0].Style);
    }
}

#ifdef _WIN32
// A top-level window to own the boxes, as the dialogs do.
static HWND MakeOwner()
{
    return CreateWindowA("STATIC", "owner", WS_POPUP, 0, 0, 10, 10, NULL, NULL,
                         GetModuleHandleA(NULL), NULL);
}
static void DropOwner(HWND owner) { DestroyWindow(owner); }
#else
static HWND MakeOwner() { return (HWND)&ServedTable; }
static void DropOwner(HWND) {}
#endif

// Owner, caption, style and answer as the box saw them.
TEST_F(MessageTexts, ShowMessageShowsOneEntryTitledSetupCaption)
{
    HWND owner = MakeOwner();
    StartBoxes({ IDOK, IDNO, IDRETRY });
    EXPECT_EQ(IDOK, ShowMessage(owner, 1024, MB_ICONERROR));
    EXPECT_EQ(IDNO, ShowMessage(owner, 1049, MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2));
    EXPECT_EQ(IDRETRY, ShowMessage(NULL, 1025, MB_RETRYCANCEL | MB_ICONEXCLAMATION));
    std::vector<SeenBox> boxes = StopBoxes();
    DropOwner(owner);
    ASSERT_EQ(3u, boxes.size());
    EXPECT_EQ(owner, boxes[0].Owner);
    EXPECT_EQ(ProgramEntry(1021), boxes[0].Caption);
    EXPECT_EQ(ProgramEntry(1024), boxes[0].Text);
    EXPECT_EQ((UINT)MB_ICONERROR, boxes[0].Style);
    EXPECT_EQ(owner, boxes[1].Owner);
    EXPECT_EQ(ProgramEntry(1049), boxes[1].Text);
    EXPECT_EQ((UINT)(MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2), boxes[1].Style);
    EXPECT_EQ((HWND)NULL, boxes[2].Owner);
    EXPECT_EQ(ProgramEntry(1025), boxes[2].Text);
    EXPECT_EQ((UINT)(MB_RETRYCANCEL | MB_ICONEXCLAMATION), boxes[2].Style);
}

// Formatting follows wsprintf rules, never joins, and stays inside its
// buffer: a 259-character folder in 1051 is shown whole, an over-long
// entry is cut at 511 characters, an over-long result at 1023.
TEST_F(MessageTexts, ShowMessageFormatsWithinItsBuffers)
{
    std::string folder = "C:\\" + Repeat('f', 256);
    std::string part = Repeat('p', 500);
    StartBoxes({ IDYES, IDOK, IDOK, IDOK, IDOK });
    EXPECT_EQ(IDYES, ShowMessage(NULL, 1051, MB_YESNO | MB_ICONQUESTION, folder.c_str()));
    ShowMessage(NULL, 1033, MB_ICONERROR, "a.txt", 0xBEEFul, 0x12345678ul);
    ShowMessage(NULL, 1039, MB_OK);
    ShowMessage(NULL, 2031, MB_OK);
    ShowMessage(NULL, 2080, MB_OK, part.c_str(), part.c_str(), part.c_str());
    std::vector<SeenBox> boxes = StopBoxes();
    ASSERT_EQ(5u, boxes.size());
    std::string entry = ProgramEntry(1051);
    size_t at = entry.find("%s");
    EXPECT_EQ(entry.substr(0, at) + folder + entry.substr(at + 2), boxes[0].Text);
    EXPECT_EQ(entry.size() - 2 + 259, boxes[0].Text.size());
    EXPECT_EQ(TableMessage(1033, "a.txt", 0xBEEFul, 0x12345678ul), boxes[1].Text);
    EXPECT_EQ(ProgramEntry(1039), boxes[2].Text);
    EXPECT_EQ(Repeat('c', 511), boxes[3].Text);
    EXPECT_EQ((part + part + part).substr(0, 1023), boxes[4].Text);
}

// An id the table lacks: the not-found box instead of an empty message.
TEST_F(MessageTexts, ShowMessageOfMissingIdReportsIt)
{
    StartBoxes({ IDOK });
    EXPECT_EQ(IDOK, ShowMessage(NULL, 1999, MB_YESNO | MB_ICONQUESTION));
    std::vector<SeenBox> boxes = StopBoxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Internal error: string resource not found: 1999", boxes[0].Text);
    EXPECT_EQ(DefaultBoxCaption, boxes[0].Caption);
    EXPECT_EQ((UINT)MB_ICONERROR, boxes[0].Style);
}

#ifdef _WIN32
// Centred on the primary screen, size kept; a window wider than the screen
// gets a negative left edge, the halving truncated toward zero.
TEST(CenterWindow, CentresOnThePrimaryScreen)
{
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        int Width, Height;
    } cases[] = { { 301, 201 }, { 300, 200 }, { screenWidth + 101, 50 } };
    for (const Case& c : cases) {
        HWND window = CreateWindowA("STATIC", "centre", WS_POPUP, 3, 4, c.Width, c.Height, NULL,
                                    NULL, GetModuleHandleA(NULL), NULL);
        ASSERT_TRUE(window != NULL);
        CenterWindow(window);
        RECT rect;
        GetWindowRect(window, &rect);
        EXPECT_EQ((screenWidth - c.Width) / 2, rect.left) << c.Width;
        EXPECT_EQ((screenHeight - c.Height) / 2, rect.top) << c.Height;
        EXPECT_EQ(c.Width, rect.right - rect.left);
        EXPECT_EQ(c.Height, rect.bottom - rect.top);
        DestroyWindow(window);
    }
    EXPECT_LT((screenWidth - (screenWidth + 101)) / 2, 0);
}
#endif
