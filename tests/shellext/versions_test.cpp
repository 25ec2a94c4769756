// The pieces of the stub update on their own: the version-record scan on
// images written here, the version services on built stubs, and the
// exclusive-open probes against DLLs held by another process.
#include "sxtest.h"
#include "shellext.h"
#include "setupstate.h"
#include <gtest/gtest.h>
#include <malloc.h>
#include <string.h>

// One fixed version record: signature, structure version, then file and
// product versions given as four parts each.
static void PutRecord(std::vector<BYTE>& image, size_t offset, const WORD file[4],
                      const WORD product[4])
{
    if (image.size() < offset + FIXED_VERSION_SIZE)
        image.resize(offset + FIXED_VERSION_SIZE, 0);
    DWORD fields[13] = {FIXED_VERSION_SIGNATURE, 0x00010000,
                        MAKELONG(file[1], file[0]), MAKELONG(file[3], file[2]),
                        MAKELONG(product[1], product[0]), MAKELONG(product[3], product[2]),
                        0x3F, 0, 0x40004, 2, 0, 0, 0};
    for (int i = 0; i < 13; i++)
        for (int b = 0; b < 4; b++)
            image[offset + i * 4 + b] = (BYTE)(fields[i] >> (8 * b));
}

static const WORD V8001[4] = {8, 0, 0, 1};
static const WORD V3456[4] = {3, 4, 5, 6};
static const WORD V20[4] = {20, 20, 20, 20};
static const WORD V21Last[4] = {8, 0, 0, 21};
static const WORD V21First[4] = {21, 0, 0, 0};

struct ScanCase {
    const char* Name;
    size_t Size;            // image size (records are placed inside it)
    size_t At1;             // first record, None for none
    const WORD* File1;
    const WORD* Product1;
    size_t At2;             // second record
    const WORD* File2;
    bool Found;
    DWORD FoundMS, FoundLS;
};

static const size_t None = (size_t)-1;

static const ScanCase ScanCases[] = {
    {"Empty", 0, None, NULL, NULL, None, NULL, false, 0, 0},
    {"ShorterThanARecord", 51, None, NULL, NULL, None, NULL, false, 0, 0},
    {"ExactlyOneRecord", 52, 0, V8001, V8001, None, NULL, true, 0x80000, 1},
    {"RecordAtLastOffset", 200, 148, V3456, V3456, None, NULL, true, 0x30004, 0x50006},
    {"RecordCutShortAtTheEnd", 200, 149, V3456, V3456, None, NULL, false, 0, 0},
    {"OddOffset", 301, 77, V3456, V8001, None, NULL, true, 0x30004, 0x50006},
    {"PartsOfTwentyCount", 100, 10, V20, V20, None, NULL, true, 0x140014, 0x140014},
    {"FileVersionTwentyOneSkipped", 300, 0, V21Last, V8001, 120, V3456, true, 0x30004, 0x50006},
    {"FirstPartTwentyOneSkipped", 300, 9, V21First, V8001, 200, V8001, true, 0x80000, 1},
    {"ProductVersionTwentyOneSkipped", 300, 0, V8001, V21Last, 64, V3456, true, 0x30004, 0x50006},
    {"OnlyImplausible", 300, 40, V8001, V21First, None, NULL, false, 0, 0},
    {"NoSignature", 4096, None, NULL, NULL, None, NULL, false, 0, 0},
};

class VersionScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(VersionScan, FindsTheFirstPlausibleRecord)
{
    const ScanCase& c = GetParam();
    std::vector<BYTE> image(c.Size, 0xCC);
    if (c.At1 != None)
        PutRecord(image, c.At1, c.File1, c.Product1);
    if (c.At2 != None)
        PutRecord(image, c.At2, c.File2, c.File2);
    image.resize(c.Size);
    VS_FIXEDFILEINFO record;
    memset(&record, 0xEE, sizeof record);
    BOOL found = FindVersionRecord(image.data(), (DWORD)image.size(), STUB_VERSION_BOUND, &record);
    EXPECT_EQ(found != FALSE, c.Found);
    if (c.Found) {
        EXPECT_EQ(record.dwSignature, FIXED_VERSION_SIGNATURE);
        EXPECT_EQ(record.dwFileVersionMS, c.FoundMS);
        EXPECT_EQ(record.dwFileVersionLS, c.FoundLS);
    }
}

static void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.Name; }

INSTANTIATE_TEST_SUITE_P(Images, VersionScan, ::testing::ValuesIn(ScanCases),
                         [](const ::testing::TestParamInfo<ScanCase>& info) {
                             return std::string(info.param.Name);
                         });

// A signature inside an implausible record's own fields is found: the
// scan steps on by one byte, not by a record. The outer record starts at
// 0; the inner one at 4, so the inner structure version (not a version
// part of its own) is the outer file version's high half, 21.0.
TEST(VersionScanOverlap, SignatureInsideASkippedRecordIsFound)
{
    std::vector<BYTE> image;
    PutRecord(image, 4, V3456, V3456);
    const BYTE signature[4] = {0xBD, 0x04, 0xEF, 0xFE};
    const BYTE twentyOne[4] = {0x00, 0x00, 0x15, 0x00};
    memcpy(image.data(), signature, 4);
    memcpy(image.data() + 8, twentyOne, 4);
    VS_FIXEDFILEINFO record;
    ASSERT_TRUE(FindVersionRecord(image.data(), (DWORD)image.size(), 20, &record));
    EXPECT_EQ(record.dwFileVersionMS, 0x00030004u);
    EXPECT_EQ(record.dwFileVersionLS, 0x00050006u);
    // With a looser bound the outer record is the first plausible one.
    ASSERT_TRUE(FindVersionRecord(image.data(), (DWORD)image.size(), 0xFFFF, &record));
    EXPECT_EQ(record.dwFileVersionMS, 0x00150000u);
}

// The embedded stub's own record is found and carries the build setting.
TEST(VersionScanStub, BuiltStubCarriesTheConfiguredVersion)
{
    std::string image = ReadWholeFile(BuiltFile(KESTAL_TEST_STUB));
    VS_FIXEDFILEINFO record;
    ASSERT_TRUE(FindVersionRecord((const BYTE*)image.data(), (DWORD)image.size(),
                                  STUB_VERSION_BOUND, &record));
    EXPECT_EQ(record.dwFileVersionMS, (DWORD)KESTAL_TEST_STUB_MS);
    EXPECT_EQ(record.dwFileVersionLS, (DWORD)KESTAL_TEST_STUB_LS);
}

// The version services on real files: the built stubs, one without a
// version resource, a file that is no DLL, a missing file.
struct FileVersionCase {
    const char* Name;
    const char* File;   // relative to the test program; NULL: a missing file
    bool Found;
    DWORD MS, LS;
};

static const FileVersionCase FileVersionCases[] = {
    {"Embedded", KESTAL_TEST_STUB, true, KESTAL_TEST_STUB_MS, KESTAL_TEST_STUB_LS},
    {"Newer", "stubs/v8003/TDSHLSTB.DLL", true, 0x80000, 3},
    {"Older", "stubs/v8000/TDSHLSTB.DLL", true, 0x80000, 0},
    {"WithoutVersionResource", "stubs/noversion/TDSHLSTB.DLL", false, 0, 0},
    {"Missing", NULL, false, 0, 0},
};

class ReadVersion : public ::testing::TestWithParam<FileVersionCase> {};

TEST_P(ReadVersion, ReadsTheFixedFileVersion)
{
    const FileVersionCase& c = GetParam();
    std::string path = c.File ? BuiltFile(c.File) : "C:\\sxtest\\no such file.dll";
    FileVersion version = {0xDEAD, 0xBEEF};
    EXPECT_EQ(ReadFileVersion(path.c_str(), &version) != FALSE, c.Found) << path;
    EXPECT_EQ(version.MS, c.MS);
    EXPECT_EQ(version.LS, c.LS);
}

static void PrintTo(const FileVersionCase& c, std::ostream* out) { *out << c.Name; }

INSTANTIATE_TEST_SUITE_P(Files, ReadVersion, ::testing::ValuesIn(FileVersionCases),
                         [](const ::testing::TestParamInfo<FileVersionCase>& info) {
                             return std::string(info.param.Name);
                         });

// The walk to the version resource on the built stubs: the intact ones
// (found, and the fixed record inside the data it names), the one without a
// version resource, and damaged copies of the embedded one.
TEST(VersionResourceWalk, FindsTheResourceOfIntactStubsOnly)
{
    const char* intact[] = {KESTAL_TEST_STUB, "stubs/v8000/TDSHLSTB.DLL", "stubs/v8003/TDSHLSTB.DLL"};
    for (const char* file : intact) {
        std::string image = ReadWholeFile(BuiltFile(file));
        VersionResourcePlace place;
        ASSERT_TRUE(LocateVersionResource((const BYTE*)image.data(), (DWORD)image.size(), &place))
            << file;
        EXPECT_LE((size_t)place.DataOffset + place.DataSize, image.size());
        EXPECT_EQ(place.SmallestDataSize, place.DataSize) << "one language only";
        VS_FIXEDFILEINFO inside, anywhere;
        ASSERT_TRUE(FindVersionRecord((const BYTE*)image.data() + place.DataOffset, place.DataSize,
                                      STUB_VERSION_BOUND, &inside));
        ASSERT_TRUE(FindVersionRecord((const BYTE*)image.data(), (DWORD)image.size(),
                                      STUB_VERSION_BOUND, &anywhere));
        EXPECT_EQ(memcmp(&inside, &anywhere, sizeof inside), 0) << file;
    }
    std::string bare = ReadWholeFile(BuiltFile("stubs/noversion/TDSHLSTB.DLL"));
    VersionResourcePlace place;
    EXPECT_FALSE(LocateVersionResource((const BYTE*)bare.data(), (DWORD)bare.size(), &place));
}

// Damaged copies of the embedded stub (see DamagedStub).
static const char* const DamagedStubs[] = {"huge-size", "outside-image", "past-end",
                                           "directory-outside", "second-type-past-end",
                                           "named-type-sound", "lfanew-negative",
                                           "sections-past-end", "counts-ffff", "cyclic",
                                           "size:0"};

// bytes copied so that they end exactly where an inaccessible page begins:
// any read past their end faults at once.
struct GuardedCopy {
    BYTE* Region = NULL;
    BYTE* Data = NULL;
    explicit GuardedCopy(const std::string& bytes)
    {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        SIZE_T page = system.dwPageSize;
        SIZE_T pages = (bytes.size() + page - 1) / page;
        Region = (BYTE*)VirtualAlloc(NULL, (pages + 1) * page, MEM_RESERVE, PAGE_NOACCESS);
        if (Region && pages)
            VirtualAlloc(Region, pages * page, MEM_COMMIT, PAGE_READWRITE);
        Data = Region + pages * page - bytes.size();
        memcpy(Data, bytes.data(), bytes.size());
    }
    ~GuardedCopy() { VirtualFree(Region, 0, MEM_RELEASE); }
};

// Damaged stubs, and the intact one cut short at every length: each is
// refused, with no read past its end, until the resource section is whole;
// from there on the resource is found, inside the bytes.
TEST(VersionResourceWalk, DamagedAndTruncatedImagesAreRefused)
{
    for (const char* damage : DamagedStubs) {
        GuardedCopy image(DamagedStub(damage));
        VersionResourcePlace place;
        EXPECT_FALSE(LocateVersionResource(image.Data, (DWORD)DamagedStub(damage).size(), &place))
            << damage;
    }
    std::string whole = ReadWholeFile(BuiltFile(KESTAL_TEST_STUB));
    VersionResourcePlace intact;
    ASSERT_TRUE(LocateVersionResource((const BYTE*)whole.data(), (DWORD)whole.size(), &intact));
    DWORD firstFound = 0;
    for (DWORD size = 0; size <= whole.size(); size++) {
        GuardedCopy cut(whole.substr(0, size));
        VersionResourcePlace place;
        BOOL found = LocateVersionResource(cut.Data, size, &place);
        if (found && !firstFound)
            firstFound = size;
        if (firstFound) {
            ASSERT_TRUE(found) << "found at " << firstFound << " bytes, not at " << size;
            ASSERT_LE((size_t)place.DataOffset + place.DataSize, (size_t)size);
        }
    }
    EXPECT_GE(firstFound, intact.DataOffset + intact.DataSize);
    EXPECT_GT(firstFound, 0u);
}

// A damaged installed stub is not handed to the version services at all.
TEST(ReadVersionDamaged, ResourceOutsideTheFileCountsAsUnreadable)
{
    std::string dir = MakeInstallDir("ReadVersionDamaged");
    for (const char* damage : DamagedStubs) {
        std::string path = dir + damage + ".dll";
        std::string bytes = DamagedStub(damage);
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        DWORD written;
        WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
        CloseHandle(file);
        FileVersion version = {1, 1};
        EXPECT_FALSE(ReadFileVersion(path.c_str(), &version)) << damage;
        EXPECT_EQ(version.MS, 0u);
        EXPECT_EQ(version.LS, 0u);
    }
    RemoveInstallDir(dir);
}

// The tree that the damaged copies move is read where it was moved to, by
// the walk and by the version services alike.
TEST(ReadVersionMoved, MovedResourceTreeIsReadAsBefore)
{
    std::string dir = MakeInstallDir("ReadVersionMoved");
    std::string path = dir + "moved.dll";
    std::string bytes = DamagedStub("moved-tree");
    VersionResourcePlace place;
    ASSERT_TRUE(LocateVersionResource((const BYTE*)bytes.data(), (DWORD)bytes.size(), &place));
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    CloseHandle(file);
    FileVersion version = {1, 1};
    EXPECT_TRUE(ReadFileVersion(path.c_str(), &version));
    EXPECT_EQ(version.MS, (DWORD)KESTAL_TEST_STUB_MS);
    EXPECT_EQ(version.LS, (DWORD)KESTAL_TEST_STUB_LS);
    RemoveInstallDir(dir);
}

// Version data inside the file but shorter than the fixed record, or than
// the length that its own header gives: the services would take the record
// from past the data, and their conversions would write past their block
// (the heap is damaged). Such a stub counts as unreadable and is never
// handed to them; data of at least its own length is read.
TEST(ReadVersionShort, DataShorterThanItsRecordOrItsLengthCountsAsUnreadable)
{
    std::string whole = ReadWholeFile(BuiltFile(KESTAL_TEST_STUB));
    VersionResourcePlace intact;
    ASSERT_TRUE(LocateVersionResource((const BYTE*)whole.data(), (DWORD)whole.size(), &intact));
    DWORD own = (BYTE)whole[intact.DataOffset] | ((BYTE)whole[intact.DataOffset + 1] << 8);
    ASSERT_GT(own, 92u);
    std::string dir = MakeInstallDir("ReadVersionShort");
    struct {
        DWORD Size;
        bool Found;
    } cases[] = {{0, false}, {1, false}, {4, false}, {16, false}, {48, false}, {91, false},
                 {92, false}, {own - 1, false}, {own, true}, {own + 8, true}};
    for (const auto& c : cases) {
        std::string path = dir + "short" + std::to_string(c.Size) + ".dll";
        std::string bytes = DamagedStub("size:" + std::to_string(c.Size));
        VersionResourcePlace place;
        EXPECT_EQ(LocateVersionResource((const BYTE*)bytes.data(), (DWORD)bytes.size(), &place)
                      != FALSE,
                  c.Found)
            << c.Size;
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        DWORD written;
        WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
        CloseHandle(file);
        FileVersion version = {1, 1};
        EXPECT_EQ(ReadFileVersion(path.c_str(), &version) != FALSE, c.Found) << c.Size;
        EXPECT_EQ(version.MS, c.Found ? (DWORD)KESTAL_TEST_STUB_MS : 0u) << c.Size;
        EXPECT_EQ(version.LS, c.Found ? (DWORD)KESTAL_TEST_STUB_LS : 0u) << c.Size;
    }
    RemoveInstallDir(dir);
    EXPECT_EQ(_heapchk(), _HEAPOK) << "the heap was written past a block";
}

TEST(ReadVersionText, FileThatIsNoDll)
{
    std::string dir = MakeInstallDir("ReadVersionText");
    std::string path = dir + "TDSHLSTB.DLL";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written;
    WriteFile(file, "MZ but nothing more", 19, &written, NULL);
    CloseHandle(file);
    FileVersion version = {1, 1};
    EXPECT_FALSE(ReadFileVersion(path.c_str(), &version));
    EXPECT_EQ(version.MS, 0u);
    EXPECT_EQ(version.LS, 0u);
    RemoveInstallDir(dir);
}

TEST(VersionsEqual, BothHalvesMustMatch)
{
    FileVersion a = {0x80000, 1}, same = {0x80000, 1}, otherLS = {0x80000, 2},
                otherMS = {0x80001, 1};
    EXPECT_TRUE(VersionsEqual(&a, &same));
    EXPECT_FALSE(VersionsEqual(&a, &otherLS));
    EXPECT_FALSE(VersionsEqual(&a, &otherMS));
}

// CompareStubVersions against embedded images written here: only a
// plausible record with the installed stub's exact version keeps it.
struct CompareCase {
    const char* Name;
    const WORD* Implausible;  // file version of a record placed first, skipped for its product part 21
    const WORD* Plausible;    // the record the scan settles on, or NULL
    bool UpToDate;
};

static const WORD V8002[4] = {8, 0, 0, 2};

static const CompareCase CompareCases[] = {
    {"SameVersion", NULL, V8001, true},
    {"SameVersionAfterImplausibleRecord", V8002, V8001, true},
    {"OtherVersionAfterImplausibleSameOne", V8001, V8002, false},
    {"NoPlausibleRecord", V8001, NULL, false},
};

class CompareVersions : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareVersions, KeepsOnlyAnExactMatch)
{
    const CompareCase& c = GetParam();
    PrepareSetupState();
    std::vector<BYTE> image(600, 0);
    if (c.Implausible)
        PutRecord(image, 33, c.Implausible, V21Last);
    if (c.Plausible)
        PutRecord(image, 301, c.Plausible, c.Plausible);
    StubImage = image.data();
    StubImageSize = (DWORD)image.size();
    std::string installed = BuiltFile("stubs/v8001/TDSHLSTB.DLL");
    char path[MAX_PATH];
    lstrcpynA(path, installed.c_str(), MAX_PATH);
    CompareStubVersions(path);
    EXPECT_EQ(StubUpToDate != FALSE, c.UpToDate);
    EXPECT_EQ(path[0] == 0, c.UpToDate) << "the path is emptied exactly when it is kept";
    if (!c.UpToDate) {
        EXPECT_EQ(std::string(path), installed);
    }
    StubImage = NULL;
}

static void PrintTo(const CompareCase& c, std::ostream* out) { *out << c.Name; }

INSTANTIATE_TEST_SUITE_P(Images, CompareVersions, ::testing::ValuesIn(CompareCases),
                         [](const ::testing::TestParamInfo<CompareCase>& info) {
                             return std::string(info.param.Name);
                         });

// The exclusive-open probe: free, missing, empty, and held by another
// process through LoadLibrary.
TEST(ExclusiveOpen, ProbesFilesAsTheShellLeavesThem)
{
    std::string dir = MakeInstallDir("ExclusiveOpen");
    std::string dll = dir + "TDSHLSTB.DLL";
    PlaceFile(BuiltFile("stubs/v8001/TDSHLSTB.DLL"), dir, "TDSHLSTB.DLL");
    EXPECT_TRUE(CanOpenExclusive(NULL));
    EXPECT_TRUE(CanOpenExclusive(""));
    EXPECT_TRUE(CanOpenExclusive(dll.c_str()));
    EXPECT_FALSE(CanOpenExclusive((dir + "missing.dll").c_str()));
    HANDLE holder = StartHolder("hold", 0, false, {dll});
    ASSERT_TRUE(holder);
    EXPECT_FALSE(CanOpenExclusive(dll.c_str()));
    StopHolder(holder);
    EXPECT_TRUE(CanOpenExclusive(dll.c_str()));
    RemoveInstallDir(dir);
}

static int PumpedMessages;
static LRESULT CALLBACK CountingProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP + 7)
        PumpedMessages++;
    return DefWindowProcA(wnd, message, wParam, lParam);
}

// The wait gives up after its time-out, dispatching the thread's messages
// meanwhile; with nothing to wait for it returns at once.
TEST(WaitForDlls, TimesOutWhileHeldAndPumpsMessages)
{
    std::string dir = MakeInstallDir("WaitForDlls");
    std::string dll = dir + "tdshlex1.dll";
    PlaceFile(BuiltFile("worker/tdshlex1.dll"), dir, "tdshlex1.dll");
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = CountingProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "SxCountingWindow";
    RegisterClassA(&wc);
    HWND wnd = CreateWindowA("SxCountingWindow", "", WS_POPUP, 0, 0, 1, 1, NULL, NULL,
                             wc.hInstance, NULL);
    ASSERT_TRUE(wnd);

    DWORD start = GetTickCount();
    EXPECT_TRUE(WaitForDllsReleased(1000, "", ""));
    EXPECT_TRUE(WaitForDllsReleased(1000, NULL, dll.c_str()));
    EXPECT_LT(GetTickCount() - start, 500u);

    HANDLE holder = StartHolder("hold", 0, false, {dll});
    ASSERT_TRUE(holder);
    PumpedMessages = 0;
    PostMessageA(wnd, WM_APP + 7, 0, 0);
    start = GetTickCount();
    EXPECT_FALSE(WaitForDllsReleased(300, "", dll.c_str()));
    DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 300u);
    EXPECT_LT(elapsed, 3000u);
    EXPECT_EQ(PumpedMessages, 1);
    StopHolder(holder);
    DestroyWindow(wnd);
    RemoveInstallDir(dir);
}

