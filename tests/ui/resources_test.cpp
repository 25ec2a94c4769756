// The resources that every program links: the string table, loaded by id
// from the running module, and dialog templates 100 and 300, read back
// from the module and compared item by item.
#include "dlgtemplate.h"
#include "programtable.h"
#include "msgtext.h"
#include "setupstate.h"
#include "dialog.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <string>

static std::string LoadResourceString(UINT id)
{
    static char text[4096];
    int length = LoadStringA(GetModuleHandleA(NULL), id, text, sizeof text);
    return std::string(text, length > 0 ? (size_t)length : 0);
}

// Every id from 1003 to 1056: present with exactly its text, or absent.
TEST(StringTable, EveryIdLoadsWithItsText)
{
    int present = 0;
    for (UINT id = IDS_FIRST; id <= IDS_LAST; id++) {
        const char* expected = TableText(id);
        std::string text = LoadResourceString(id);
        if (expected) {
            present++;
            EXPECT_EQ(std::string(expected), text) << "id " << id;
        } else {
            EXPECT_EQ("", text) << "id " << id << " should not be in the table";
        }
    }
    EXPECT_EQ(42, present);
}

// The product's texts, typed in here from the product's own table and
// nowhere else: every other test takes its texts from strings.def or from
// LoadMessageText, so a typo in strings.def is caught here alone. The
// table is read from SETUP.EXE itself, byte for byte, quotes, tabs, line
// breaks, placeholders and the "!" marks of the joined entries included.
static const TableEntry ProductTexts[] = {
    { 1003, "Drive %c: contains %ldK of free disk space.\nSetup requires a minimum of %ldK.\n"
          "Please select another drive." },
    { 1004, "The %s folder cannot be created.\nEnter another folder or try another drive." },
    { 1005, "Setup has not completed installing the software.\nAre you sure you want to cancel?" },
    { 1006, "The software has not been successfully installed.\nYou must run Setup again before "
          "using the software." },
    { 1013, "Cannot find required file %s.  Please verify that the file exists on the installation "
          "disk." },
    { 1015, "Module %s is currently resident.  Please re-start Windows and re-run SETUP" },
    { 1016, "\"Install To\" folder must be different than \"Install From\" folder.  Please "
          "specify a different folder." },
    { 1017, "Cannot open %s" },
    { 1018, "Cannot open %s for writing" },
    { 1019, "Error writing to %s" },
    { 1021, "Kestal Setup" },
    { 1023, "Date/time stamp on the file %s does not match the date/time stamp on SETUP.EXE." },
    { 1024, "Invalid destination folder" },
    { 1025, "Setup cannot install Kestal now because another version of Kestal is running.  "
          "You can either\n\n1) Click the \"Cancel\" button, and re-run the installation "
          "process later, when no Kestal windows are open\n\n2) Close all other Kestal windows, "
          "then click the \"Retry\" button to install this new version of Kestal" },
    { 1027, "This is the SETUP program for Kestal for Windows 95 and Windows NT, but you appear "
          "to be running Windows 3.1.  Please install the Windows 3.1 version instead.  For "
          "more information see the readme.txt file." },
    { 1029, "Please wait a moment while the Kestal Shell Extension is unloaded." },
    { 1030, "Can't create output file: %s" },
    { 1031, "Can't open input file: %s" },
    { 1032, "unknown compression" },
    { 1033, "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx)" },
    { 1034, "Invalid Zipfile Header" },
    { 1035, "Insufficient memory" },
    { 1036, "Error writing to %s.  Possible cause: disk full" },
    { 1037, "Error reading %s.  Possible cause: bad disk" },
    { 1038, "ZIP damaged: file %s: bad compressed data" },
    { 1039, "!Setup can not close the \"Kestal Shell Extension\" from your existing version "
          "of Kestal.\n\nTo install this new version, you will need to\n\n" },
    { 1040, "!\t1) Click \"Yes\" to temporarily turn off the shell extension\n\t2) Shut down "
          "and restart Windows, then\n\t3) Run the installation procedure again\n\n" },
    { 1041, "!Would you like to continue?\n\n" },
    { 1042, "If you choose \"No\", Setup will exit and you can continue to use your existing "
          "version of Kestal." },
    { 1044, "!The Kestal installation procedure can not close the \"Kestal File Manager Extension\" "
          "from your existing version of Kestal.\n\nTo install this new version of Kestal, "
          "please\n\n" },
    { 1045, "1) Close the File Manager, or, if you are running a \"shell\" like Norton Desktop, "
          "exit and restart Windows, then\n\n2) Run the Kestal installation procedure again" },
    { 1046, "!\nKestal's Shell Extension has been temporarily turned off.\n\nTo continue installing "
          "Kestal, please\n\n" },
    { 1047, "!\t1) Shut down and restart Windows, then\n\t2) Run the Kestal installation procedure "
          "again\n\n" },
    { 1048, "The Kestal Shell Extension will automatically be turned on when you are done.\n" },
    { 1049, "The selected \"Install To\" folder contains the 16-bit Windows 3.1 version of "
          "Kestal.  The new 32-bit Kestal 8.0 and the old Windows 3.1 16-bit version of Kestal "
          "cannot be installed in the same folder.\n\nDo you want Setup to DELETE the 16-bit "
          "Windows 3.1 version of Kestal and install the new 32-bit Kestal to this folder?\n"
          "\nClick No to select a different \"Install To\" folder or to cancel the installation." },
    { 1050, "\"Install To\" folder appears to be read-only or write protected.  Please specify "
          "a different folder." },
    { 1051, "You have chosen to DELETE the 16-bit Windows 3.1 version of Kestal from the folder\n"
          "\n\t%s\n\nNote that you will no longer be able to run the Windows 3.1 version "
          "of Kestal from this folder, and that subsequently re-installing the Windows 3.1 "
          "version of Kestal into this folder will interfere with proper operation of the "
          "32-bit Windows version of Kestal which you are now installing.\n\nDo you want "
          "to continue?" },
    { 1052, "Kestal cannot be installed under this version of Windows" },
    { 1053, "Setup cannot access the shell extension file for this version of Kestal" },
    { 1054, "Setup cannot create the shell extension file for this version of Kestal" },
    { 1055, "Setup cannot read the installation files in the folder %s: its name holds "
            "characters that Windows cannot pass to Setup.\nCopy the installation files to a "
            "folder with another name and run Setup from there." },
    { 1056, "The path of the installation folder %s is too long for the installation "
            "files.\nCopy them to a folder with a shorter path and run Setup from there." },
};

static HMODULE LoadSetupExe()
{
    std::string path = std::string("Z:") + KESTAL_SETUP_EXE;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    HMODULE module = LoadLibraryExA(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_TRUE(module) << path << " error " << GetLastError();
    return module;
}

static std::string LoadModuleString(HMODULE module, UINT id)
{
    static char text[4096];
    int length = LoadStringA(module, id, text, sizeof text);
    return std::string(text, length > 0 ? (size_t)length : 0);
}

TEST(SetupStringTable, EveryEntryAsTheProductWritesIt)
{
    HMODULE setup = LoadSetupExe();
    ASSERT_TRUE(setup);
    size_t next = 0;
    for (UINT id = 1000; id <= 1100; id++) {
        std::string text = LoadModuleString(setup, id);
        if (next < sizeof ProductTexts / sizeof ProductTexts[0] && ProductTexts[next].Id == id) {
            EXPECT_EQ(std::string(ProductTexts[next].Text), text) << "id " << id;
            next++;
        } else {
            EXPECT_EQ("", text) << "id " << id << " should not be in the table";
        }
    }
    EXPECT_EQ(42u, next);
    FreeLibrary(setup);
}

// The joined texts as the program shows them, from SETUP.EXE's table.
TEST(SetupStringTable, JoinedEntriesReadAsOneText)
{
    HMODULE setup = LoadSetupExe();
    ASSERT_TRUE(setup);
    struct {
        UINT First, Last;
        size_t Length;
    } chains[] = {{1039, 1042, 402}, {1044, 1045, 329}, {1046, 1048, 266}};
    HINSTANCE saved = AppInstance;
    AppInstance = setup;
    for (const auto& chain : chains) {
        std::string expected;
        for (const TableEntry& entry : ProductTexts)
            if (entry.Id >= chain.First && entry.Id <= chain.Last)
                expected += entry.Id == chain.Last ? entry.Text : entry.Text + 1;
        std::string text = LoadMessageText(chain.First);
        EXPECT_EQ(expected, text) << "id " << chain.First;
        EXPECT_EQ(chain.Length, text.size()) << "id " << chain.First;
    }
    AppInstance = saved;
    FreeLibrary(setup);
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
