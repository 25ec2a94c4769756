// The stub update under Wine: real files in a fresh install folder, the
// welcome dialog driven for real, DLLs held loaded by helper processes,
// the message boxes recorded.
#include "stubfixture.h"
#include "dialog.h"
#include "prefixlock.h"
#include <string.h>

static const char Template106[] =
    "Setup will install Kestal into the following folder, which it will create if necessary.";
static const char Template107[] =
    "If you want to install Kestal in a different folder and/or drive, type the name of the folder below:";

// What is in the folder before the step, and whether the step must write.
struct FolderCase {
    const char* Name;
    const char* Stub;       // a stub build, "same" (the embedded one), "junk", a
                            // damaged copy of the embedded one ("damaged:" and
                            // the damage, see DamagedStub), or NULL
    bool Worker;
    bool Written;
    const char* VersionNote; // "Existing stub version = ..." when the versions are compared
};

static const FolderCase FolderCases[] = {
    {"NoDlls", NULL, false, true, NULL},
    {"SameVersionNoWorker", "same", false, false, KESTAL_TEST_STUB_VERSION_NOTE},
    {"SameVersionWithWorker", "same", true, false, KESTAL_TEST_STUB_VERSION_NOTE},
    {"NewerVersion", "v8003", false, true, "8.0.0.3"},
    {"OlderVersion", "v8000", true, true, "8.0.0.0"},
    {"WithoutVersionResource", "noversion", false, true, NULL},
    {"NotADll", "junk", false, true, NULL},
    {"OnlyWorker", NULL, true, true, NULL},
    // The version services would read past the file: never asked, rewritten.
    {"DataEntryWithHugeSize", "damaged:huge-size", false, true, NULL},
    {"DataEntryOutsideTheImage", "damaged:outside-image", false, true, NULL},
    {"DataEntry8KPastTheEnd", "damaged:past-end", true, true, NULL},
    {"DirectoryEntryOutsideTheSection", "damaged:directory-outside", false, true, NULL},
    {"VersionDataTooShortForItsRecord", "damaged:size:48", false, true, NULL},
    {"SecondVersionTypeEntryPastTheEnd", "damaged:second-type-past-end", false, true, NULL},
    {"NumberedVersionTypeEntryPastTheEnd", "damaged:named-type-sound", true, true, NULL},
};

class StubFolderCase : public StubUpdate, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(StubFolderCase, EndsWithOneWithoutBoxesOrWaiting)
{
    const FolderCase& c = GetParam();
    if (c.Stub && (strcmp(c.Stub, "junk") == 0 || strncmp(c.Stub, "damaged:", 8) == 0)) {
        std::string bytes = strcmp(c.Stub, "junk") == 0 ? "not a DLL" : DamagedStub(c.Stub + 8);
        HANDLE file = CreateFileA(Stub().c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        DWORD written;
        WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
        CloseHandle(file);
    } else if (c.Stub) {
        PlaceFile(strcmp(c.Stub, "same") == 0 ? EmbeddedStub() : StubBuild(c.Stub), Dir,
                  STUB_DLL_NAME);
    }
    if (c.Worker)
        PlaceFile(TestWorker(), Dir, WORKER_DLL_NAME);
    std::string before = c.Stub ? ReadWholeFile(Stub()) : "";
    FILETIME beforeTime = LastWriteTime(Stub());

    StartBoxRecorder();
    StubRun run = RunStubUpdate();
    StopBoxRecorder();

    EXPECT_EQ(run.DialogResult, 1);
    EXPECT_EQ(run.StepResult, 1);
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_EQ(run.Text106, Template106);
    EXPECT_EQ(run.Text107, Template107);
    if (c.Written) {
        ExpectStubWritten();
    } else {
        EXPECT_EQ(ReadWholeFile(Stub()), before);
        EXPECT_TRUE(SameTime(LastWriteTime(Stub()), beforeTime));
    }
    EXPECT_EQ(StubUpToDate, !c.Written);

    std::vector<std::string> notes;
    if (c.Stub) {
        notes.push_back("Stub DLL exists - checking versions.");
        if (c.VersionNote) {
            notes.push_back(std::string("Existing stub version = ") + c.VersionNote);
            notes.push_back("New stub version = " KESTAL_TEST_STUB_VERSION_NOTE);
        } else {
            notes.push_back("GetVersion failed for existing stub DLL.");
        }
    } else {
        notes.push_back("Stub DLL does not already exist.");
    }
    notes.push_back(c.Worker ? "Worker DLL already exists." : "Worker DLL does not already exist.");
    bool waitStub = c.Written && c.Stub;
    if (!waitStub && !c.Worker)
        notes.push_back("No exclusive access check required for shell extension DLLs.");
    if (waitStub)
        notes.push_back("Must wait for exclusive access to stub DLL.");
    if (c.Worker)
        notes.push_back("Must wait for exclusive access to worker DLL.");
    if (c.Written)
        notes.push_back("Extracting stub DLL to " + Stub());
    else
        notes.push_back("NOT extracting stub DLL.");
    ExpectNotes(notes);
}

static void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.Name; }

INSTANTIATE_TEST_SUITE_P(Folder, StubFolderCase, ::testing::ValuesIn(FolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                             return std::string(info.param.Name);
                         });

// The stub cannot be created (its folder is gone): message 1054, 1006.
TEST_F(StubUpdate, UncreatableStubShows1054)
{
    RemoveInstallDir(Dir);
    ExpectRunFailsWith1054();
    ExpectNotes({"Stub DLL does not already exist.", "Worker DLL does not already exist.",
                 "No exclusive access check required for shell extension DLLs.",
                 "Extracting stub DLL to " + Stub(), "Failed to create file for stub DLL."});
}

// A write that falls short (drive Y: is the prefix's 64 KB tmpfs, filled
// here to leave less room than the stub needs): message 1054, 1006, and
// the partial file stays.
TEST_F(StubUpdate, ShortWriteShows1054)
{
    ULARGE_INTEGER freeBytes, totalBytes;
    if (!GetDiskFreeSpaceExA("Y:\\", &freeBytes, NULL, &totalBytes)
        || totalBytes.QuadPart > 1024 * 1024)
        GTEST_SKIP() << "drive Y: is not the small tmpfs of scripts/prefix.d/fulldisk.sh "
                        "(mounting it needs root)";
    PrefixLock fullDisk(FULL_DISK_LOCK);  // the free space must stay as filled
    ASSERT_TRUE(fullDisk.Held);
    std::string dir = "Y:\\sxstub-short\\";
    std::string filler = dir + "FILLER.BIN";
    CreateDirectoryA(dir.c_str(), NULL);
    DeleteFileA(filler.c_str());
    DeleteFileA((dir + STUB_DLL_NAME).c_str());
    GetDiskFreeSpaceExA("Y:\\", &freeBytes, NULL, &totalBytes);
    if (freeBytes.QuadPart > 8192) {
        std::string bytes((size_t)(freeBytes.QuadPart - 8192), 'f');
        HANDLE file = CreateFileA(filler.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        DWORD written = 0;
        WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
        CloseHandle(file);
    }
    lstrcpynA(InstallDir, dir.c_str(), MAX_PATH);
    std::string stub = dir + STUB_DLL_NAME;

    ExpectRunFailsWith1054();
    std::vector<std::string> notes = StopTraceRecorder();
    // A missing file reads as "<missing>", shorter than any stub: whether
    // the cut file stayed is asked on its own.
    bool stayed = GetFileAttributesA(stub.c_str()) != INVALID_FILE_ATTRIBUTES;
    size_t partial = ReadWholeFile(stub).size();
    DeleteFileA(stub.c_str());
    DeleteFileA(filler.c_str());
    RemoveDirectoryA(dir.c_str());

    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), "Failed to write to file for stub DLL.");
    EXPECT_TRUE(stayed) << "the partial file was deleted";
    EXPECT_LT(partial, (size_t)StubImageSize);
}

// A folder under the stub's or the worker's name is no DLL in use: no wait,
// no prompt, the shell-extension setting untouched; 1054 and 1006 at once.
TEST_F(StubUpdate, FolderInPlaceOfADllShows1054AtOnce)
{
    for (const char* name : {STUB_DLL_NAME, WORKER_DLL_NAME}) {
        SCOPED_TRACE(name);
        std::string folder = Dir + name;
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
        StartTraceRecorder();
        StubRun run = ExpectRunFailsWith1054();
        EXPECT_LT(run.Milliseconds, 5000u) << "the waits would take 16.5 s";
        EXPECT_EQ(run.Text106, Template106);
        ExpectNotes({});
        RemoveDirectoryA(folder.c_str());
    }
}

// An install folder too long for the stub's name (the welcome dialog
// refuses such folders first): nothing is probed or written, 1054, 1006.
TEST_F(StubUpdate, FolderTooLongForTheStubShows1054)
{
    std::string longDir = "C:\\" + std::string(MAX_PATH - 16, 'k') + "\\";
    lstrcpynA(InstallDir, longDir.c_str(), MAX_PATH);
    ExpectRunFailsWith1054();
    ExpectNotes({});
}

// The image that the build embedded is the built stub, byte for byte.
TEST_F(StubUpdate, LoadStubImageFindsTheBuiltStub)
{
    ASSERT_TRUE(LoadStubImage());
    std::string built = ReadWholeFile(EmbeddedStub());
    ASSERT_EQ(StubImageSize, built.size());
    EXPECT_EQ(memcmp(StubImage, built.data(), built.size()), 0);
}

// The installed stub is held through every wait. Item 107 has counted
// fifteen failed waits when the prompt comes; No leaves everything as it
// was. This wait (16.5 s) is inherent, so it runs for the two answers only
// (Yes: stubturnoff_test.cpp).
TEST_F(StubUpdate, LockedThroughAllWaitsAnswerNo)
{
    PlaceFile(StubBuild("v8000"), Dir, STUB_DLL_NAME);
    std::string before = ReadWholeFile(Stub());
    HANDLE holder = StartHolder("hold", 0, false, {Stub()});
    ASSERT_TRUE(holder);
    StartBoxRecorder({IDNO});
    StubRun run = RunStubUpdate();
    StopBoxRecorder();
    StopHolder(holder);

    EXPECT_EQ(run.DialogResult, 1006);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    ExpectBox(RecordedBoxes()[0], run.Dialog, 1039, MB_YESNO | MB_ICONERROR);
    EXPECT_EQ(run.Text106, LoadMessageText(1029));
    EXPECT_EQ(run.Text107, std::string(15, '*'));
    EXPECT_GE(run.Milliseconds, 16500u);
    EXPECT_EQ(ReadWholeFile(Stub()), before);
    ExpectNotes({"Stub DLL exists - checking versions.", "Existing stub version = 8.0.0.0",
                 "New stub version = " KESTAL_TEST_STUB_VERSION_NOTE, "Worker DLL does not already exist.",
                 "Must wait for exclusive access to stub DLL."});
}
