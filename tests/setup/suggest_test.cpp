// The suggested install folder and the long-name expansion, against the
// prefix's real registry, win.ini section "extensions" and folders.
#include "flowtest.h"
#include "mbrecorder.h"
#include "setupflow.h"
#include "setupstate.h"
#include <gtest/gtest.h>

static const char CurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";

// Reads, writes or (value NULL) deletes HKLM ... CurrentVersion "ProgramFilesDir".
static bool ReadProgramFilesValue(std::string* value)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, CurrentVersionKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    char buffer[1024];
    DWORD size = sizeof buffer;
    LONG status = RegQueryValueExA(key, "ProgramFilesDir", NULL, NULL, (BYTE*)buffer, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return false;
    *value = std::string(buffer, size && !buffer[size - 1] ? size - 1 : size);
    return true;
}

static void WriteProgramFilesValue(const char* value, DWORD type = REG_SZ)
{
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, CurrentVersionKey, 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    if (value)
        EXPECT_EQ(RegSetValueExA(key, "ProgramFilesDir", 0, type, (const BYTE*)value,
                                 lstrlenA(value) + 1),
                  ERROR_SUCCESS);
    else
        RegDeleteValueA(key, "ProgramFilesDir");
    RegCloseKey(key);
}

// Replaces "{R}" by the test root ("{r}" by the root without its "C:\"),
// "{S:path}" by the short form of path and then "{/:text}" by text with
// every backslash made a slash.
static std::string Fill(const std::string& text, const std::string& root)
{
    std::string out = text;
    for (size_t at; (at = out.find("{R}")) != std::string::npos;)
        out.replace(at, 3, root);
    for (size_t at; (at = out.find("{r}")) != std::string::npos;)
        out.replace(at, 3, root.substr(3));
    for (size_t at; (at = out.find("{S:")) != std::string::npos;) {
        size_t end = out.find('}', at);
        out.replace(at, end - at + 1, ShortPath(out.substr(at + 3, end - at - 3)));
    }
    for (size_t at; (at = out.find("{/:")) != std::string::npos;) {
        size_t end = out.find('}', at);
        std::string slashed = out.substr(at + 3, end - at - 3);
        for (char& c : slashed)
            if (c == '\\')
                c = '/';
        out.replace(at, end - at + 1, slashed);
    }
    return out;
}

class Suggestion : public ::testing::Test {
protected:
    void SetUp() override
    {
        hadProgramFiles = ReadProgramFilesValue(&programFiles);
        char entry[300];
        GetProfileStringA("extensions", "zip", "\x01", entry, sizeof entry);
        hadAssociation = lstrcmpA(entry, "\x01") != 0;
        association = entry;
        root = MakeTestRoot();
        TraceClear();
        StartBoxRecorder();
    }
    void TearDown() override
    {
        StopBoxRecorder();
        EXPECT_EQ(RecordedBoxes().size(), 0u) << "this step never shows a box";
        WriteProgramFilesValue(hadProgramFiles ? programFiles.c_str() : NULL);
        WriteProfileStringA("extensions", "zip", hadAssociation ? association.c_str() : NULL);
        DeleteFileA("C:\\Kestal\\kestal.exe");
        RemoveDirectoryA("C:\\Kestal");
        RemoveTree(root);
    }
    std::string root;
    std::string programFiles, association;
    bool hadProgramFiles = false, hadAssociation = false;
};

struct SuggestCase {
    const char* Title;
    const char* ProgramFiles;           // NULL: no value
    std::vector<std::string> Folders;   // made first
    std::vector<std::string> Markers;   // folders that get "kestal.exe"
    std::string Association;            // empty: no entry
    std::string Expected;
    bool Expands;                       // the long-name step runs
    DWORD ProgramFilesType = REG_SZ;
};

TEST_F(Suggestion, TableOfRegistryMarkerAndAssociationCases)
{
    std::string chars199(199 - 3, 'p'), chars200(200 - 3, 'p'), folder280(280, 'f');
    std::string long199 = "C:\\" + chars199, long200 = "C:\\" + chars200;
    const SuggestCase cases[] = {
        {"no ProgramFilesDir value", NULL, {}, {}, "", "C:\\Kestal", false},
        {"no value and C:\\Kestal holds the 16-bit edition", NULL, {"C:\\Kestal"}, {"C:\\Kestal"},
         "", "C:\\Kestal32", false},
        {"a value of 199 characters fits the 200 bytes", long199.c_str(), {}, {}, "",
         long199 + "\\Kestal", false},
        {"a value of 200 characters does not", long200.c_str(), {}, {}, "", "C:\\Kestal", false},
        {"a trailing backslash is kept", "{R}pf\\", {}, {}, "", "{R}pf\\\\Kestal", false},
        {"the usual Program Files folder", "C:\\Program Files", {}, {}, "",
         "C:\\Program Files\\Kestal", false},
        {"16-bit marker in the suggestion", "{R}pf", {"{R}pf", "{R}pf\\Kestal"}, {"{R}pf\\Kestal"},
         "", "{R}pf\\Kestal32", false},
        {"short-form association with arguments gives the long folder", "{R}pf",
         {"{R}Old Kestal Folder"}, {}, "{S:{R}Old Kestal Folder}\\KESTAL32.EXE %1",
         "{R}Old Kestal Folder", true},
        {"lower-case program name matches too", "{R}pf", {"{R}kold"}, {}, "{R}kold\\kestal.exe",
         "{R}kold", true},
        {"a foreign program", "{R}pf", {}, {}, "{R}Tools\\quuxarc.exe %1", "{R}pf\\Kestal", false},
        {"a name part under six characters", "{R}pf", {}, {}, "{R}Kestal\\kesta %1",
         "{R}pf\\Kestal", false},
        {"a blank in the path without arguments", "{R}pf", {}, {},
         "{R}Program Files\\Kestal\\KESTAL32.EXE", "{R}pf\\Kestal", false},
        {"no separator at all", "{R}pf", {}, {}, "KESTAL32.EXE", "{R}pf\\Kestal", false},
        {"a marker in the association folder: not adopted, the standing suggestion expanded",
         "{S:{R}Program Folder}", {"{R}Program Folder", "{R}Program Folder\\Kestal", "{R}assoc"},
         {"{R}assoc"}, "{R}assoc\\kestal.exe", "{R}Program Folder\\Kestal", true},
        {"an association folder too long for SuggestedDir is not adopted", "{R}pf", {}, {},
         "C:\\" + folder280 + "\\KESTAL32.EXE", "{R}pf\\Kestal", true},
        {"a missing association folder is adopted as win.ini gives it", "{R}pf", {}, {},
         "{R}gone\\KESTAL32.EXE %1", "{R}gone", true},
        // Other spellings of an association give what the plain one gives.
        {"slashes after the drive's backslash", "{R}pf", {"{R}Kestal Old"}, {},
         "C:\\{/:{r}Kestal Old\\KESTAL32.EXE} ^.zip", "{R}Kestal Old", true},
        {"slashes only", "{R}pf", {"{R}Kestal Old"}, {}, "{/:{R}Kestal Old\\KESTAL32.EXE} ^.zip",
         "{R}Kestal Old", true},
        {"slashes in a short-form folder", "{R}pf", {"{R}Kestal Old"}, {},
         "{/:{S:{R}Kestal Old}\\KESTAL32.EXE} %1", "{R}Kestal Old", true},
        {"slashes in a missing folder", "{R}pf", {}, {}, "{/:{R}gone\\KESTAL32.EXE} %1",
         "{R}gone", true},
        {"a quoted program path with a quoted argument", "{R}pf", {"{R}Kestal Old"}, {},
         "\"{R}Kestal Old\\KESTAL32.EXE\" \"%1\"", "{R}Kestal Old", true},
        {"a quoted program path without its closing quote", "{R}pf", {"{R}Kestal Old"}, {},
         "\"{R}Kestal Old\\KESTAL32.EXE", "{R}Kestal Old", true},
        {"a quoted foreign program", "{R}pf", {}, {}, "\"{R}Kestal Old\\pkzip.exe\" \"%1\"",
         "{R}pf\\Kestal", false},
        {"an environment string in the association", "{R}pf", {"{R}Kestal Old"}, {},
         "%KESTAL_TEST_ROOT%Kestal Old\\KESTAL32.EXE %1", "{R}Kestal Old", true},
        {"an association that expands past its 300 characters is not taken", "{R}pf", {}, {},
         "%KESTAL_TEST_LONG%\\KESTAL32.EXE %1", "{R}pf\\Kestal", false},
        // Other spellings of the Program Files folder.
        {"a REG_EXPAND_SZ Program Files folder", "%KESTAL_TEST_ROOT%pf", {}, {}, "",
         "{R}pf\\Kestal", false, REG_EXPAND_SZ},
        {"the system drive as Windows writes it", "%SystemDrive%\\Program Files", {}, {}, "",
         "C:\\Program Files\\Kestal", false, REG_EXPAND_SZ},
        {"an environment string in a REG_SZ value", "%KESTAL_TEST_ROOT%pf", {}, {}, "",
         "{R}pf\\Kestal", false},
        {"an expansion of 199 characters fits", "%KESTAL_TEST_199%", {}, {}, "",
         long199 + "\\Kestal", false, REG_EXPAND_SZ},
        {"an expansion of 200 characters does not", "%KESTAL_TEST_200%", {}, {}, "",
         "C:\\Kestal", false, REG_EXPAND_SZ},
    };
    SetEnvironmentVariableA("KESTAL_TEST_LONG", ("C:\\" + std::string(296, 'l')).c_str());
    SetEnvironmentVariableA("KESTAL_TEST_199", long199.c_str());
    SetEnvironmentVariableA("KESTAL_TEST_200", long200.c_str());
    std::string base = root;
    int number = 0;
    for (const SuggestCase& c : cases) {
        SCOPED_TRACE(c.Title);
        root = base + "case" + std::to_string(number++) + "\\";
        MakeFolder(root);
        for (const std::string& folder : c.Folders)
            MakeFolder(Fill(folder, root));
        for (const std::string& folder : c.Markers)
            WriteWholeFile(Fill(folder, root) + "\\kestal.exe", "MZ");
        SetEnvironmentVariableA("KESTAL_TEST_ROOT", root.c_str());
        WriteProgramFilesValue(c.ProgramFiles ? Fill(c.ProgramFiles, root).c_str() : NULL,
                               c.ProgramFilesType);
        WriteProfileStringA("extensions", "zip",
                            c.Association.empty() ? NULL : Fill(c.Association, root).c_str());
        lstrcpyA(SuggestedDir, "C:\\Kestal");
        TraceClear();

        SuggestInstallFolder();

        EXPECT_EQ(std::string(SuggestedDir), Fill(c.Expected, root));
        std::vector<std::string> notes = RecordedTraceNotes();
        EXPECT_EQ(NotesInOrder(notes, {"Getting longname of install folder"}), c.Expands);
        if (c.Expands) {
            EXPECT_EQ(notes.back(), "Longname is " + std::string(SuggestedDir));
        }
        for (const std::string& folder : c.Markers)
            DeleteFileA((Fill(folder, root) + "\\kestal.exe").c_str());
        RemoveTree(root);
    }
    root = base;
}

TEST_F(Suggestion, NotesOfAnAdoptedAssociationInOrder)
{
    std::string folder = root + "Kestal Old";
    MakeFolder(folder);
    WriteProgramFilesValue("C:\\Program Files");
    std::string entry = ShortPath(folder) + "\\KESTAL32.EXE %1";
    WriteProfileStringA("extensions", "zip", entry.c_str());
    std::string shortFolder = ShortPath(folder);

    SuggestInstallFolder();

    std::vector<std::string> expected = {
        "Getting Program Files Directory",
        "In get program files directory",
        "Program Files Directory is: C:\\Program Files",
        "Will suggest C:\\Program Files\\Kestal unless it contains a 16-bit version of Kestal",
        "Checking for a 16 bit Kestal file in C:\\Program Files\\Kestal",
        "No 16 bit Kestal file found",
        "Will suggest C:\\Program Files\\Kestal",
        "See if we have an existing association",
        "Found Kestal as the associated .zip program",
        "Checking for a 16 bit Kestal file in " + shortFolder,
        "No 16 bit Kestal file found",
        "Will Suggest " + shortFolder + " as the install folder now",
        "Getting longname of install folder",
    };
    std::vector<std::string> notes = RecordedTraceNotes();
    ASSERT_GE(notes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(notes[i], expected[i]) << "note " << i;
    EXPECT_EQ(notes.back(), "Longname is " + folder);
    EXPECT_EQ(std::string(SuggestedDir), folder);
}

TEST_F(Suggestion, RegistryWithoutCurrentVersionNoteWhenValueMissing)
{
    WriteProgramFilesValue(NULL);
    char buffer[MAX_PATH] = "unchanged";
    EXPECT_FALSE(GetProgramFilesDir(buffer));
    EXPECT_STREQ(buffer, "unchanged");
    std::vector<std::string> notes = RecordedTraceNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "In get program files directory");
}

TEST_F(Suggestion, SixteenBitMarkerLookupAddsOneSeparator)
{
    MakeFolder(root + "m");
    WriteWholeFile(root + "m\\kestal.exe", "MZ");
    EXPECT_FALSE(Lacks16BitVersion((root + "m").c_str()));
    EXPECT_FALSE(Lacks16BitVersion((root + "m\\").c_str()));
    EXPECT_FALSE(Lacks16BitVersion((root + "m/").c_str()));
    EXPECT_TRUE(Lacks16BitVersion(root.c_str()));
    EXPECT_TRUE(Lacks16BitVersion((root + "absent").c_str()));
    EXPECT_TRUE(NotesInOrder(RecordedTraceNotes(), {"Checking for a 16 bit Kestal file in " + root + "m",
                                            "16 bit Kestal file found"}));
}

struct ExpandCase {
    const char* Title;
    std::string Source;
    int Size;              // 0: 261
    std::string Expected;  // empty: the expansion fails
    const char* FailNote;  // the note of the failure
};

TEST_F(Suggestion, LongPathExpansionCases)
{
    std::string inner = root + "Long Folder Name\\Inner Folder";
    std::string file = inner + "\\some file.txt";
    MakeFolder(root + "Long Folder Name");
    MakeFolder(inner);
    WriteWholeFile(file, "text");
    int fileLength = (int)file.size();
    const ExpandCase cases[] = {
        {"a short-form file", "{S:" + file + "}", 0, file, NULL},
        {"a short-form file written with slashes", "{/:{S:" + file + "}}", 0, file, NULL},
        {"a drive and slashes", "C:/kflow", 0, "C:\\kflow", NULL},
        {"an already long folder", "C:\\kflow", 0, "C:\\kflow", NULL},
        {"a wildcard last part stays", "{S:" + inner + "}\\*.txt", 0, inner + "\\*.txt", NULL},
        {"a question mark last part stays", "{S:" + inner + "}\\In?er", 0, inner + "\\In?er", NULL},
        {"a trailing \\. gives the folder with a backslash", "{S:" + inner + "}\\.", 0,
         inner + "\\", NULL},
        {"a single leading backslash", "\\kflow", 0, "", " not found"},
        {"a leading backslash with levels", "\\kflow\\x", 0, "", " not found"},
        {"a UNC server and share", "\\\\server\\share", 0, "", "Failed to find the file"},
        {"a missing folder", "{R}missing\\deeper", 0, "", " not found"},
        {"an output that just fits", "{S:" + file + "}", fileLength + 1, file, NULL},
        {"an output one short for the last part", "{S:" + file + "}", fileLength, "",
         "not enough room to expand the name"},
        {"an output too small for a folder level", "{S:" + file + "}", 12, "",
         "not enough room to expand the name"},
        {"an output too small for the prefix", "C:\\kflow", 3, "", NULL},
    };
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(c.Title);
        std::string source = Fill(c.Source, root);
        char output[300];
        memset(output, '#', sizeof output);
        TraceClear();
        int length = ExpandLongPathName(source.c_str(), output, c.Size ? c.Size : 261);
        std::vector<std::string> notes = RecordedTraceNotes();
        if (c.Expected.empty()) {
            EXPECT_EQ(length, 0) << output;
            if (c.FailNote) {
                EXPECT_NE(notes.back().find(c.FailNote), std::string::npos) << notes.back();
            }
        } else {
            EXPECT_EQ(length, (int)c.Expected.size());
            EXPECT_EQ(std::string(output), c.Expected);
        }
        // ExpandToLongName keeps the path on failure, replaces it on success.
        char path[MAX_PATH];
        lstrcpynA(path, source.c_str(), sizeof path);
        if (!c.Size) {
            EXPECT_EQ(std::string(ExpandToLongName(path)), c.Expected.empty() ? source : c.Expected);
        }
    }
}

TEST_F(Suggestion, ExpansionNotesForAShortFolder)
{
    std::string folder = root + "Long Folder Name";
    MakeFolder(folder);
    std::string shortForm = ShortPath(folder);
    std::string shortRoot = shortForm.substr(0, shortForm.rfind('\\'));
    char output[261];
    ASSERT_GT(ExpandLongPathName(shortForm.c_str(), output, sizeof output), 0);
    std::vector<std::string> notes = RecordedTraceNotes();
    EXPECT_TRUE(NotesInOrder(notes, {
        "zero out memory for storing longname",
        "zero out memory for short path",
        "path appears to start with c:\\",
        "expanding C:\\kflow",
        "C:\\kflow found, expanded to kflow",
        "expanding " + shortRoot,
        "get the file's longname",
        "File exists",
        "Now we need to add the last part: Long Folder Name",
    })) << ::testing::PrintToString(notes);
}
