// The resources that every program links: the string table, loaded by id
// from the running module, and dialog templates 100 and 300, read back
// from the module and compared item by item.
#include "dlgtemplate.h"
#include "programtable.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <string>

static std::string LoadResourceString(UINT id)
{
    static char text[4096];
    int length = LoadStringA(GetModuleHandleA(NULL), id, text, sizeof text);
    return std::string(text, length > 0 ? (size_t)length : 0);
}

// Every id from 1003 to 1054: present with exactly its text, or absent.
TEST(StringTable, EveryIdLoadsWithItsText)
{
    int present = 0;
    for (UINT id = 1003; id <= 1054; id++) {
        const char* expected = TableText(id);
        std::string text = LoadResourceString(id);
        if (expected) {
            present++;
            EXPECT_EQ(std::string(expected), text) << "id " << id;
        } else {
            EXPECT_EQ("", text) << "id " << id << " should not be in the table";
        }
    }
    EXPECT_EQ(39, present);
}

// A few entries typed in from the product's texts: quotes, tabs, line
// breaks, placeholders and the "!" marks must survive the resource compiler.
TEST(StringTable, EntriesReadAsWritten)
{
    struct Case {
        UINT Id;
        const char* Text;
    } cases[] = {
        { 1005, "Setup has not completed installing the software.\nAre you sure you want to cancel?" },
        { 1016, "\"Install To\" folder must be different than \"Install From\" folder.  Please "
                "specify a different folder." },
        { 1021, "Kestal Setup" },
        { 1033, "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx)" },
        { 1040, "!\t1) Click \"Yes\" to temporarily turn off the shell extension\n\t2) Shut down and "
                "restart Windows, then\n\t3) Run the installation procedure again\n\n" },
        { 1041, "!Would you like to continue?\n\n" },
        { 1046, "!\nKestal's Shell Extension has been temporarily turned off.\n\nTo continue "
                "installing Kestal, please\n\n" },
        { 1048, "The Kestal Shell Extension will automatically be turned on when you are done.\n" },
        { 1052, "Kestal cannot be installed under this version of Windows" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(c.Text), LoadResourceString(c.Id)) << "id " << c.Id;
}

struct ExpectedItem {
    WORD Id;
    const char* Class;
    const char* Text;
    DWORD Style;
    short X, Y, Width, Height;
};

static const DWORD DialogStyle =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK;

static void ExpectTemplate(int id, short x, short y, short width, short height,
                           const ExpectedItem* items, size_t count)
{
    DialogTemplate dialog;
    std::string error;
    ASSERT_TRUE(LoadDialogTemplate(GetModuleHandleA(NULL), id, &dialog, &error)) << error;
    EXPECT_EQ(DialogStyle, dialog.Style) << std::hex << dialog.Style;
    EXPECT_EQ(0u, dialog.ExStyle);
    EXPECT_EQ(x, dialog.X);
    EXPECT_EQ(y, dialog.Y);
    EXPECT_EQ(width, dialog.Width);
    EXPECT_EQ(height, dialog.Height);
    EXPECT_EQ("", dialog.Menu);
    EXPECT_EQ("", dialog.Class);
    EXPECT_EQ("", dialog.Title);
    EXPECT_EQ(8, dialog.PointSize);
    EXPECT_EQ("Helv", dialog.Font);
    ASSERT_EQ(count, dialog.Items.size());
    for (size_t i = 0; i < count; i++) {
        const DialogItem& item = dialog.Items[i];
        const ExpectedItem& want = items[i];
        EXPECT_EQ(want.Id, item.Id) << "item " << i;
        EXPECT_STRCASEEQ(want.Class, item.Class.c_str()) << "item " << i;
        EXPECT_EQ(want.Text, item.Text) << "item " << i;
        EXPECT_EQ(want.Style, item.Style) << "item " << i << std::hex << " style " << item.Style;
        EXPECT_EQ(0u, item.ExStyle) << "item " << i;
        EXPECT_EQ(want.X, item.X) << "item " << i;
        EXPECT_EQ(want.Y, item.Y) << "item " << i;
        EXPECT_EQ(want.Width, item.Width) << "item " << i;
        EXPECT_EQ(want.Height, item.Height) << "item " << i;
    }
}

TEST(DialogTemplates, WelcomeDialog100)
{
    const ExpectedItem items[] = {
        { 106, "STATIC",
          "Setup will install Kestal into the following folder, which it will create if necessary.",
          WS_CHILD | WS_VISIBLE, 8, 8, 180, 20 },
        { 107, "STATIC",
          "If you want to install Kestal in a different folder and/or drive, type the name of the "
          "folder below:",
          WS_CHILD | WS_VISIBLE, 8, 32, 180, 28 },
        { 0xFFFF, "STATIC", "&Install to:", WS_CHILD | WS_VISIBLE, 8, 62, 36, 8 },
        { 101, "EDIT", "",
          WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_OEMCONVERT,
          42, 60, 137, 12 },
        { 1, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 37, 80, 50, 14 },
        { 2, "BUTTON", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 105, 80, 50, 14 },
    };
    ExpectTemplate(100, 38, 32, 192, 100, items, sizeof items / sizeof items[0]);
}

TEST(DialogTemplates, ProgressDialog300)
{
    const ExpectedItem items[] = {
        { 103, "STATIC", "Installing", WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 6, 188, 8 },
        { 104, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 18, 188, 8 },
        { 100, "meter", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 16, 30, 156, 12 },
        { 2, "BUTTON", "&Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 69, 48, 50, 16 },
    };
    ExpectTemplate(300, 10, 19, 188, 70, items, sizeof items / sizeof items[0]);
}

// The parser itself refuses a template that ends inside an item.
TEST(DialogTemplates, ParserRefusesACutTemplate)
{
    HMODULE module = GetModuleHandleA(NULL);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(300), (LPCSTR)RT_DIALOG);
    ASSERT_TRUE(found != NULL);
    const void* data = LockResource(LoadResource(module, found));
    DialogTemplate dialog;
    std::string error;
    EXPECT_FALSE(ParseDialogTemplate(data, SizeofResource(module, found) - 20, &dialog, &error));
    EXPECT_EQ("template cut short", error);
}
