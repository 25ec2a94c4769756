// The hand-over of the product archive to the real engine, under the real
// progress dialog, with archives written by Python's zipfile.
#include "flowtest.h"
#include "mbrecorder.h"
#include "setupflow.h"
#include "setupstate.h"
#include "meter.h"
#include "progress.h"
#include "dialog.h"
#include <gtest/gtest.h>

static std::string Fixture(const char* name)
{
    std::string path = "Z:" ARCHIVE_DIR "/";
    path += name;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

class ProductArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppInstance = GetModuleHandleA(NULL);
        LoadStringA(AppInstance, 1021, SetupCaption, sizeof SetupCaption);
        root = MakeTestRoot();
        MakeDistribution(root + "dist\\");
        DeleteFileA((SourceDir + std::string("setup.td")).c_str());
        std::string out = root + "out";
        MakeFolder(out);
        lstrcpyA(InstallFolder, out.c_str());
        lstrcpyA(InstallDir, (out + "\\").c_str());
        CancelRequested = 0;
        CopiedBytes = LastMeterBytes = 0;
        RegisterMeterClass(AppInstance);
        ProgressWnd = CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(IDD_PROGRESS), NULL,
                                         ProgressDlgProc, 0);
        ASSERT_TRUE(ProgressWnd != NULL);
        ShowWindow(ProgressWnd, SW_SHOW);
        MeterWnd = GetDlgItem(ProgressWnd, IDC_METER);
    }
    void TearDown() override
    {
        StopBoxRecorder();
        EXPECT_EQ(UnexpectedBoxCount(), 0);
        CancelRequested = 0;
        DestroyWindow(ProgressWnd);
        ProgressWnd = MeterWnd = NULL;
        RemoveTree(root);
    }
    void UseArchive(const char* name)
    {
        ASSERT_TRUE(CopyFileA(Fixture(name).c_str(), (SourceDir + std::string("setup.td")).c_str(),
                              FALSE))
            << Fixture(name);
    }
    std::string root;
};

TEST_F(ProductArchive, EveryMemberLandsInTheInstallFolderByItsBaseName)
{
    UseArchive("good.zip");
    StartBoxRecorder();
    EXPECT_TRUE(ExtractProductArchive(ProgressWnd));
    EXPECT_EQ(RecordedBoxes().size(), 0u);
    EXPECT_TRUE(ReadBytes(InstallDir + std::string("KESTAL32.EX_")) == ReadBytes(Fixture("program.bin")));
    EXPECT_TRUE(ReadBytes(InstallDir + std::string("guide.txt")) == ReadBytes(Fixture("guide.txt")));
    EXPECT_FALSE(FileExists(InstallDir + std::string("docs")));
}

TEST_F(ProductArchive, DamagedMemberIsRefusedByItsCrc)
{
    // A member whose data no longer matches its CRC-32 must not be installed
    // as if all were well.
    UseArchive("damaged.zip");
    StartBoxRecorder({IDOK});
    EXPECT_FALSE(ExtractProductArchive(ProgressWnd));
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    std::string expected = "ZIP damaged: file " + std::string(InstallDir) + "KESTAL32.EX_: Bad CRC ";
    EXPECT_EQ(RecordedBoxes()[0].Text.substr(0, expected.size()), expected);
    EXPECT_EQ(RecordedBoxes()[0].Owner, ProgressWnd);
    EXPECT_EQ(RecordedBoxes()[0].Style & 0xF0, (UINT)MB_ICONHAND);
}

TEST_F(ProductArchive, MissingArchiveIsReportedByTheEngine)
{
    StartBoxRecorder({IDOK});
    EXPECT_FALSE(ExtractProductArchive(ProgressWnd));
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].Text,
              "Can't open input file: " + std::string(SourceDir) + "setup.td");
}

TEST_F(ProductArchive, ConfirmedCancelEndsTheRunWithoutABox)
{
    UseArchive("good.zip");
    CancelRequested = 1;
    StartBoxRecorder();
    EXPECT_FALSE(ExtractProductArchive(ProgressWnd));
    EXPECT_EQ(RecordedBoxes().size(), 0u);
    EXPECT_FALSE(FileExists(InstallDir + std::string("guide.txt")));
}
