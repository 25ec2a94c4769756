// The hand-over of the product archive to the real engine, under the real
// progress dialog, with archives written by Python's zipfile.
#include "flowtest.h"
#include "mbrecorder.h"
#include "setupflow.h"
#include "setupstate.h"
#include "meter.h"
#include "progress.h"
#include "dialog.h"
#include "programtable.h"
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
        root = MakeTestRoot();
        MakeDistribution(root + "dist\\");
        DeleteFileA((SourceDir + std::string("setup.td")).c_str());
        UseInstallFolder(root + "out");
        CancelRequested = 0;
        CopiedBytes = LastMeterBytes = 0;
        ASSERT_TRUE(OpenTestProgressDialog());
    }
    void TearDown() override
    {
        StopBoxRecorder();
        EXPECT_EQ(UnexpectedBoxCount(), 0);
        CancelRequested = 0;
        CloseTestProgressDialog();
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
    EXPECT_TRUE(ReadWholeFile(InstallDir + std::string("KESTAL32.EX_")) == ReadWholeFile(Fixture("program.bin")));
    EXPECT_TRUE(ReadWholeFile(InstallDir + std::string("guide.txt")) == ReadWholeFile(Fixture("guide.txt")));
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
    // The two CRC values are the archive's; the text up to them is the table's.
    std::string expected = TableMessage(1033, (InstallDir + std::string("KESTAL32.EX_")).c_str(),
                                        0ul, 0ul);
    expected.resize(expected.find("00000000"));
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
              TableMessage(1031, (SourceDir + std::string("setup.td")).c_str()));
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
