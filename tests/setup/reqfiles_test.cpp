// The required-file walk, count and copy under the real progress dialog, with
// real files, time stamps, locks and a really full disk.
#include "flowtest.h"
#include "mbrecorder.h"
#include "prefixlock.h"
#include "setupflow.h"
#include "setupstate.h"
#include "meter.h"
#include "progress.h"
#include "dialog.h"
#include "programtable.h"
#include <gtest/gtest.h>

static const UINT FileSizes[] = {100, 200, 300, 400, 500, 600, 700};

// METER_SETPOS positions that reached the progress dialog's meter.
static std::vector<WPARAM> MeterPositions;
static WNDPROC MeterProc;
static LRESULT CALLBACK RecordingMeterProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == METER_SETPOS)
        MeterPositions.push_back(wParam);
    return CallWindowProcA(MeterProc, wnd, message, wParam, lParam);
}

// Clicks the progress dialog's Cancel button (a queued click, as a user's
// would be) when the status line shows CancelAtName.
static std::string CancelAtName;
static WNDPROC StatusProc;
static LRESULT CALLBACK CancellingStatusProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETTEXT && lParam && CancelAtName == (const char*)lParam)
        PostMessageA(GetDlgItem(ProgressWnd, IDCANCEL), BM_CLICK, 0, 0);
    return CallWindowProcA(StatusProc, wnd, message, wParam, lParam);
}

class RequiredFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = MakeTestRoot();
        source = root + "src\\";
        UseInstallFolder(root + "dst");
        CopiedBytes = LastMeterBytes = 0;
        CancelRequested = 0;
        TotalSize = 0;
        CurrentCursor = LoadCursorA(NULL, (LPCSTR)IDC_WAIT);
        ASSERT_TRUE(OpenTestProgressDialog());
        MeterPositions.clear();
        MeterProc = (WNDPROC)SetWindowLongPtrA(MeterWnd, GWLP_WNDPROC,
                                                (LONG_PTR)RecordingMeterProc);
        CancelAtName.clear();
        StatusProc = (WNDPROC)SetWindowLongPtrA(GetDlgItem(ProgressWnd, IDC_STATUS),
                                                 GWLP_WNDPROC, (LONG_PTR)CancellingStatusProc);
    }
    void TearDown() override
    {
        StopBoxRecorder();
        EXPECT_EQ(UnexpectedBoxCount(), 0);
        CloseTestProgressDialog();
        RemoveTree(root);
    }
    void UseInstallFolder(const std::string& folder)
    {
        ::UseInstallFolder(folder);
        target = InstallDir;
    }
    void Distribute(std::vector<size_t> sizes = {})
    {
        if (sizes.empty())
            sizes.assign(FileSizes, FileSizes + 7);
        MakeDistribution(source, sizes);
    }
    // The boxes shown, as "id-like" text checks: text, owner, style.
    void ExpectOneBox(const std::string& text, HWND owner, UINT style)
    {
        ASSERT_EQ(RecordedBoxes().size(), 1u);
        const RecordedBox& box = RecordedBoxes()[0];
        EXPECT_EQ(box.Text, text);
        EXPECT_EQ(box.Caption, TableText(1021));
        EXPECT_EQ(box.Owner, owner);
        EXPECT_EQ(box.Style, style);
    }
    std::string root, source, target;
};

TEST_F(RequiredFilesTest, CountModeAddsEverySizeAndWritesNothing)
{
    Distribute();
    StartBoxRecorder();
    TotalSize = 7;  // the caller zeroes it; the walk only adds
    EXPECT_TRUE(ProcessRequiredFiles(ProgressWnd, REQUIRED_COUNT));
    EXPECT_EQ(TotalSize, 7u + 2800u);
    EXPECT_EQ(RecordedBoxes().size(), 0u);
    EXPECT_FALSE(FileExists(target + "README.TXT"));
    EXPECT_EQ(CopiedBytes, 0u);
}

TEST_F(RequiredFilesTest, MissingSeventhFileReportedOnlyAfterSixPass)
{
    for (int mode : {REQUIRED_COUNT, REQUIRED_COPY}) {
        SCOPED_TRACE(mode == REQUIRED_COUNT ? "count mode" : "copy mode");
        Distribute();
        DeleteFileA((source + "ORDER.TXT").c_str());
        TotalSize = 0;
        StartBoxRecorder({IDOK});
        EXPECT_FALSE(ProcessRequiredFiles(ProgressWnd, mode));
        ExpectOneBox(TableMessage(1013, "ORDER.TXT"), ProgressWnd, MB_OK | MB_ICONHAND);
        if (mode == REQUIRED_COUNT) {
            EXPECT_EQ(TotalSize, 2100u);  // the six before it were counted
        } else {
            for (int i = 0; i < 6; i++)
                EXPECT_TRUE(FileExists(target + RequiredFiles[i].Name)) << i;
            EXPECT_FALSE(FileExists(target + "ORDER.TXT"));
        }
    }
}

TEST_F(RequiredFilesTest, StampOneUnitOffEitherWayIsRefused)
{
    for (LONGLONG offset : {1LL, -1LL}) {
        SCOPED_TRACE(offset);
        Distribute();
        SetAllTimes(source + "VENDOR.TXT", FixedStamp(offset));
        TotalSize = 0;
        StartBoxRecorder({IDOK});
        EXPECT_FALSE(ProcessRequiredFiles(ProgressWnd, REQUIRED_COUNT));
        ExpectOneBox(TableMessage(1023, "VENDOR.TXT"), ProgressWnd, MB_OK | MB_ICONHAND);
        EXPECT_EQ(TotalSize, 600u);
    }
}

// A COMPRESS header: "SZDD", 88 F0 27 33, mode, last character, length.
static std::string CompressHeader(DWORD expanded)
{
    std::string header = "SZDD\x88\xF0\x27\x33" "A_";
    for (int i = 0; i < 4; i++)
        header += (char)(expanded >> (8 * i));
    return header;
}

TEST_F(RequiredFilesTest, CompressHeaderCountsExpandedLengthButCopiesBytes)
{
    Distribute();
    std::string packed = CompressHeader(123456) + std::string(86, '\x5a');
    WriteWholeFile(source + "LICENSE.TXT", packed);
    SetAllTimes(source + "LICENSE.TXT", SetupStamp);
    StartBoxRecorder();
    ASSERT_TRUE(ProcessRequiredFiles(ProgressWnd, REQUIRED_COUNT));
    EXPECT_EQ(TotalSize, 2800u - 300u + 123456u);
    ASSERT_TRUE(ProcessRequiredFiles(ProgressWnd, REQUIRED_COPY));
    EXPECT_TRUE(ReadWholeFile(target + "LICENSE.TXT") == packed);
    EXPECT_EQ(CopiedBytes, 2800u - 300u + 100u);
}

TEST_F(RequiredFilesTest, ExpandedSizeOnlyFromACompleteHeader)
{
    MakeFolder(source);
    struct {
        const char* Title;
        std::string Bytes;
        DWORD Expected;
    } cases[] = {
        {"exactly the 14-byte header", CompressHeader(0x01020304), 0x01020304},
        {"a header of 13 bytes", CompressHeader(5).substr(0, 13), 77},
        {"a wrong second magic", "SZDD\x88\xF0\x27\x34" "A_" + std::string(4, '\1'), 77},
        {"a wrong first magic", "SZDE\x88\xF0\x27\x33" "A_" + std::string(4, '\1'), 77},
        {"an empty file", "", 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        WriteWholeFile(source + "f", c.Bytes);
        EXPECT_EQ(GetExpandedSize((source + "f").c_str(), 77), c.Expected);
    }
    EXPECT_EQ(GetExpandedSize((source + "missing").c_str(), 77), 77u);
}

TEST_F(RequiredFilesTest, MeterMovesOncePerTenKilobytesCopied)
{
    struct {
        const char* Title;
        size_t FirstSize;
        std::vector<WPARAM> Positions;
    } cases[] = {
        {"a first file of 40000 bytes", 40000, {1, 3}},
        {"a first file of exactly one block", 15360, {1}},
        {"a first file of 10239 bytes and six of 100", 10239, {1}},
        {"a first file of 9000 bytes and six of 100", 9000, {}},
        // The last copy ends exactly one step after the last move: it moves.
        {"seven files ending on exactly 10240 bytes", 9640, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        Distribute({c.FirstSize, 100, 100, 100, 100, 100, 100});
        CopiedBytes = LastMeterBytes = 0;
        MeterPositions.clear();
        StartBoxRecorder();
        ASSERT_TRUE(ProcessRequiredFiles(ProgressWnd, REQUIRED_COPY));
        EXPECT_EQ(MeterPositions, c.Positions);
        EXPECT_EQ(CopiedBytes, c.FirstSize + 600);
        for (int i = 0; RequiredFiles[i].Name; i++) {
            std::string copy = target + RequiredFiles[i].Name;
            EXPECT_TRUE(ReadWholeFile(copy) == ReadWholeFile(source + RequiredFiles[i].Name)) << copy;
            EXPECT_TRUE(SameTime(LastWriteTime(copy), SetupStamp)) << copy;
        }
        EXPECT_EQ(ItemText(ProgressWnd, IDC_STATUS), "ORDER.TXT");
        RemoveTree(target);
        MakeFolder(target);
    }
}

TEST_F(RequiredFilesTest, CopiesCarryTheSourceStampInWriteAndAccessTimes)
{
    Distribute({15360, 30720, 1, 0, 100, 100, 100});  // block multiples end with a 0-byte read
    StartBoxRecorder();
    ASSERT_TRUE(ProcessRequiredFiles(ProgressWnd, REQUIRED_COPY));
    for (int i = 0; i < 4; i++) {
        std::string copy = target + RequiredFiles[i].Name;
        WIN32_FILE_ATTRIBUTE_DATA data;  // before the read below touches the access time
        ASSERT_TRUE(GetFileAttributesExA(copy.c_str(), GetFileExInfoStandard, &data));
        EXPECT_TRUE(SameTime(data.ftLastWriteTime, SetupStamp)) << copy;
        EXPECT_TRUE(SameTime(data.ftLastAccessTime, SetupStamp)) << copy;
        EXPECT_TRUE(ReadWholeFile(copy) == ReadWholeFile(source + RequiredFiles[i].Name)) << copy;
    }
}

// The click is taken between files: the walk ends before the next file is
// created, so an earlier installation's copy of it stays whole, with its
// own time, and no later file is written.
TEST_F(RequiredFilesTest, CancelBetweenFilesCreatesNoFurtherFile)
{
    const std::string earlier(40000, 'e');
    for (bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "an earlier VENDOR.TXT installed" : "nothing installed");
        Distribute({100, 100, 100, 40000, 100, 100, 100});
        if (installed) {
            WriteWholeFile(target + "VENDOR.TXT", earlier);
            SetAllTimes(target + "VENDOR.TXT", FixedStamp(-12345));
        }
        CopiedBytes = LastMeterBytes = 0;
        CancelRequested = 0;
        // Available again, as in the freshly shown dialog of a new run: a
        // confirmed cancel disables it, and a disabled Cancel takes no click.
        EnableWindow(GetDlgItem(ProgressWnd, IDCANCEL), TRUE);
        CancelAtName = "LICENSE.TXT";  // clicked while the third file is copied
        StartBoxRecorder({IDYES});
        EXPECT_FALSE(ProcessRequiredFiles(ProgressWnd, REQUIRED_COPY));
        ASSERT_EQ(RecordedBoxes().size(), 1u);
        EXPECT_EQ(RecordedBoxes()[0].Text, TableText(1005));
        EXPECT_TRUE(CancelRequested);
        EXPECT_TRUE(ReadWholeFile(target + "LICENSE.TXT") == ReadWholeFile(source + "LICENSE.TXT"));
        EXPECT_TRUE(SameTime(LastWriteTime(target + "LICENSE.TXT"), SetupStamp));
        if (installed) {
            EXPECT_TRUE(ReadWholeFile(target + "VENDOR.TXT") == earlier);
            EXPECT_TRUE(SameTime(LastWriteTime(target + "VENDOR.TXT"), FixedStamp(-12345)));
        } else {
            EXPECT_FALSE(FileExists(target + "VENDOR.TXT"));
        }
        EXPECT_FALSE(FileExists(target + "WHATSNEW.TXT"));
        EXPECT_EQ(CopiedBytes, 300u);
        RemoveTree(target);
        MakeFolder(target);
    }
}

// A cancel seen after a block: a file that ended in that block is complete
// and keeps its stamp; a longer one is cut and deleted, never left behind
// stamped as if whole. Neither shows a message.
TEST_F(RequiredFilesTest, CancelAfterABlockDeletesOnlyACutFile)
{
    const struct {
        const char* Title;
        size_t Size;
        bool Kept;
    } cases[] = {
        {"a file shorter than a block", 100, true},
        {"a file one byte over a block", 15361, false},
        {"a file of 40000 bytes", 40000, false},
    };
    Distribute();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        std::string file = source + "KESTAL.TXT", copy = target + "KESTAL.TXT";
        WriteWholeFile(file, std::string(c.Size, 'k'));
        WriteWholeFile(copy, "an earlier copy");
        CopiedBytes = LastMeterBytes = 0;
        CancelRequested = 1;
        StartBoxRecorder();
        EXPECT_EQ(CopyFileWithProgress(file.c_str(), copy.c_str()), 0u);
        EXPECT_EQ(RecordedBoxes().size(), 0u);
        EXPECT_EQ(CopiedBytes, c.Size < 15360 ? c.Size : 15360u);
        EXPECT_EQ(FileExists(copy), c.Kept);
        if (c.Kept) {
            EXPECT_TRUE(ReadWholeFile(copy) == ReadWholeFile(file));
            EXPECT_TRUE(SameTime(LastWriteTime(copy), LastWriteTime(file)));
        }
    }
}

TEST_F(RequiredFilesTest, SourceThatCannotBeOpenedGives1018WithTheSourcePath)
{
    Distribute();
    std::string held = source + "KESTAL.TXT";
    HANDLE lock = CreateFileA(held.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    StartBoxRecorder({IDOK});
    EXPECT_FALSE(ProcessRequiredFiles(ProgressWnd, REQUIRED_COPY));
    CloseHandle(lock);
    ExpectOneBox(TableMessage(1018, held.c_str()), ProgressWnd, MB_OK | MB_ICONHAND);
    EXPECT_TRUE(FileExists(target + "README.TXT"));
    EXPECT_FALSE(FileExists(target + "KESTAL.TXT"));  // nothing is created before the source opens
}

TEST_F(RequiredFilesTest, FailedReadIsNoByteCountAndGives1017WithTheSourcePath)
{
    // A source that opens but whose read fails with an I/O error, as on a bad
    // disk: scripts/prefix.d/badmedia.sh links it to /proc/self/mem.
    std::string media = "C:\\kestal-badmedia\\";
    WIN32_FIND_DATAA found;
    if (ProbeFile((media + "README.TXT").c_str(), &found) != 0)
        GTEST_SKIP() << "no unreadable file from scripts/prefix.d/badmedia.sh";
    Distribute();
    lstrcpyA(SourceDir, media.c_str());
    SetupStamp = found.ftLastWriteTime;
    for (int i = 1; RequiredFiles[i].Name; i++) {
        std::string path = media + RequiredFiles[i].Name;
        WriteWholeFile(path, ReadWholeFile(source + RequiredFiles[i].Name));
        SetAllTimes(path, SetupStamp);
    }
    StartBoxRecorder({IDOK});
    EXPECT_FALSE(ProcessRequiredFiles(ProgressWnd, REQUIRED_COPY));
    for (int i = 1; RequiredFiles[i].Name; i++)
        DeleteFileA((media + RequiredFiles[i].Name).c_str());
    ExpectOneBox(TableMessage(1017, (media + "README.TXT").c_str()), ProgressWnd, MB_OK | MB_ICONHAND);
    EXPECT_EQ(CopiedBytes, 0u);  // the failed read added no byte count
    EXPECT_FALSE(FileExists(target + "README.TXT"));  // the unfinished copy is deleted
    EXPECT_FALSE(FileExists(target + "KESTAL.TXT"));
}

TEST_F(RequiredFilesTest, TargetThatCannotBeCreatedGives1018WithTheTargetPath)
{
    Distribute();
    MakeFolder(target + "LICENSE.TXT");  // a folder where the copy should go
    StartBoxRecorder({IDOK});
    EXPECT_FALSE(ProcessRequiredFiles(ProgressWnd, REQUIRED_COPY));
    ExpectOneBox(TableMessage(1018, (target + "LICENSE.TXT").c_str()), ProgressWnd,
                 MB_OK | MB_ICONHAND);
    EXPECT_TRUE(FileExists(target + "KESTAL.TXT"));
    EXPECT_FALSE(FileExists(target + "VENDOR.TXT"));
}

TEST_F(RequiredFilesTest, FullDiskGives1019WithTheTargetPath)
{
    ULARGE_INTEGER freeBytes, totalBytes;
    if (!GetDiskFreeSpaceExA("Y:\\", &freeBytes, NULL, &totalBytes) ||
        totalBytes.QuadPart > 1024 * 1024)
        GTEST_SKIP() << "drive Y: is not the small tmpfs of scripts/prefix.d/fulldisk.sh "
                        "(mounting it needs root)";
    PrefixLock fullDisk(FULL_DISK_LOCK);  // the free space must stay as left
    ASSERT_TRUE(fullDisk.Held);
    Distribute({200000});
    std::string folder = "Y:\\" + root.substr(9, root.size() - 10);  // the test's own name
    RemoveTree(folder);
    UseInstallFolder(folder);
    StartBoxRecorder({IDOK});
    EXPECT_FALSE(ProcessRequiredFiles(ProgressWnd, REQUIRED_COPY));
    ExpectOneBox(TableMessage(1019, (target + "README.TXT").c_str()), ProgressWnd, MB_OK | MB_ICONHAND);
    EXPECT_FALSE(FileExists(target + "README.TXT"));  // the unfinished copy is deleted
    EXPECT_FALSE(FileExists(target + "KESTAL.TXT"));
    RemoveTree(folder);
}

// The last guard of the copy: a target that is the source itself under
// another name is never created, which would truncate the source before its
// first block is read. Drive T: is drive C: under a second letter
// (scripts/prefix.d/twin-drive.sh).
TEST_F(RequiredFilesTest, TargetThatIsItsOwnSourceIsNeverCreated)
{
    Distribute();
    std::string file = source + "README.TXT";
    std::string slashes = file;
    for (char& c : slashes)
        if (c == '\\')
            c = '/';
    std::string linked = target + "LINKED.TXT";
    bool haveLink = CreateHardLinkA(linked.c_str(), file.c_str(), NULL) != 0;
    std::vector<FolderEntry> before = FolderContents(source);
    std::string bytes = ReadWholeFile(file);
    const struct {
        const char* Title;
        std::string Target;
        UINT Result;
    } cases[] = {
        {"forward slashes", slashes, COPY_ERR_CREATE},
        {"another case", source + "readme.txt", COPY_ERR_CREATE},
        {"the 8.3 short name", ShortPath(file), COPY_ERR_CREATE},
        {"a second drive letter", "T:" + file.substr(2), COPY_ERR_CREATE},
        {"a hard link in another folder", haveLink ? linked : slashes, COPY_ERR_CREATE},
        {"another file", source + "KESTAL.TXT", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        EXPECT_EQ(CopyFileWithProgress(file.c_str(), c.Target.c_str()), c.Result) << c.Target;
        EXPECT_EQ(ReadWholeFile(file), bytes);
    }
    if (!haveLink)
        ADD_FAILURE() << "CreateHardLinkA failed with error " << GetLastError();
    // Only the copy over KESTAL.TXT changed anything.
    std::vector<FolderEntry> after = FolderContents(source);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); i++) {
        if (before[i].Name != "KESTAL.TXT") {
            EXPECT_TRUE(after[i] == before[i]) << before[i].Name;
        }
    }
}

TEST_F(RequiredFilesTest, CopyIntoTheDistributionUnderAnotherLetterGives1018WithTheTarget)
{
    Distribute();
    std::vector<FolderEntry> before = FolderContents(source);
    lstrcpyA(InstallDir, ("T:" + source.substr(2)).c_str());
    StartBoxRecorder({IDOK});
    EXPECT_FALSE(ProcessRequiredFiles(ProgressWnd, REQUIRED_COPY));
    ExpectOneBox(TableMessage(1018, (std::string(InstallDir) + "README.TXT").c_str()),
                 ProgressWnd, MB_OK | MB_ICONHAND);
    EXPECT_TRUE(FolderContents(source) == before);
    EXPECT_EQ(CopiedBytes, 0u);
}
