// Archives written by real tools: Python's zipfile and 7z's ZipCrypto,
// through the engine and through kxtract, byte-exact and with the members'
// time stamps.
#include "enginetest.h"
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <fstream>
#include <sstream>

namespace {

struct ManifestEntry {
    std::string Name;
    uint16_t Date, Time;
};

class RealToolTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Fixtures = Root + "/fixtures";
        std::string command = "python3 '" MAKE_FIXTURES "' '" + Fixtures + "' >/dev/null 2>&1";
        if (system(command.c_str()) != 0)
            GTEST_SKIP() << "python3 is not available to write the fixtures";
        std::ifstream manifest(Fixtures + "/manifest.txt");
        ManifestEntry entry;
        while (manifest >> entry.Name >> entry.Date >> entry.Time)
            Manifest.push_back(entry);
        ASSERT_EQ(4u, Manifest.size());
    }

    // Output folders for kept paths: the engine creates none itself.
    void MakeMemberFolders(const std::string& folder)
    {
        MakeFolder(folder + "/docs");
        MakeFolder(folder + "/bin");
    }

    void ExpectExtracted(const std::string& folder)
    {
        for (const ManifestEntry& entry : Manifest) {
            SCOPED_TRACE(entry.Name);
            std::string path = folder + "/" + entry.Name;
            ASSERT_TRUE(FileExists(path));
            EXPECT_EQ(ReadWholeFile(Fixtures + "/expected/" + entry.Name), ReadWholeFile(path));
            EXPECT_EQ(ExpectedStamp(entry.Date, entry.Time), FileMtime(path));
        }
    }

    // Runs kxtract; returns its exit status and leaves its stderr in Errors.
    int Kxtract(const std::string& arguments)
    {
        std::string errors = Root + "/stderr.txt";
        std::string command = "'" KXTRACT_PATH "' " + arguments + " 2>'" + errors + "'";
        int status = system(command.c_str());
        Errors = ReadWholeFile(errors);
        remove(errors.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Fixtures;
    std::vector<ManifestEntry> Manifest;
    std::string Errors;
};

TEST_F(RealToolTest, PythonArchiveThroughTheEngine)
{
    MakeMemberFolders(Out);
    ExtractRequest request = MakeRequest(Fixtures + "/python.zip");
    request.KeepPaths = 1;
    request.CrcCheck = 1;
    Run(request);
    EXPECT_EQ(0, request.Result);
    EXPECT_TRUE(Boxes.empty());
    ExpectExtracted(Out);
}

TEST_F(RealToolTest, ZipCryptoArchiveThroughTheEngine)
{
    if (!FileExists(Fixtures + "/zipcrypto.zip"))
        GTEST_SKIP() << "7z is not installed";
    MakeMemberFolders(Out);
    ExtractRequest request = MakeRequest(Fixtures + "/zipcrypto.zip");
    request.KeepPaths = 1;
    request.CrcCheck = 1;
    request.HasPassword = 1;
    request.Password = "PASS";
    Run(request);
    EXPECT_EQ(0, request.Result);
    EXPECT_TRUE(Boxes.empty());
    ExpectExtracted(Out);
}

TEST_F(RealToolTest, KxtractExtractsAndTests)
{
    MakeMemberFolders(Out);
    EXPECT_EQ(0, Kxtract("-q -k -c '" + Fixtures + "/python.zip' '" + Out + "'")) << Errors;
    ExpectExtracted(Out);
    EXPECT_EQ(0, Kxtract("-t -c '" + Fixtures + "/python.zip'")) << Errors;
    EXPECT_EQ("", Errors);
    if (FileExists(Fixtures + "/zipcrypto.zip")) {
        std::string kept = Root + "/kept";
        MakeFolder(kept);
        MakeMemberFolders(kept);
        EXPECT_EQ(0, Kxtract("-q -k -c -x 50415353 '" + Fixtures + "/zipcrypto.zip' '" + kept + "'"))
            << Errors;
        ExpectExtracted(kept);
        EXPECT_EQ(2, Kxtract("-t -p WRONG '" + Fixtures + "/zipcrypto.zip'"));
        EXPECT_EQ("kxtract: INCORRECT PASSWORD\n", Errors);
    }
}

TEST_F(RealToolTest, KxtractIncludeListAndSkipEmpty)
{
    EXPECT_EQ(0, Kxtract("-q -e -i DOCS/MANUAL.TXT -i empty.txt '" + Fixtures + "/python.zip' '" +
                         Out + "'"))
        << Errors;
    EXPECT_EQ((std::vector<std::string>{ "manual.txt" }), ListFolder(Out));
}

struct ExitCase {
    const char* Arguments;
    int Status;
};

// Usage errors give 1 and the one-line usage; a reported failure 2.
TEST_F(RealToolTest, KxtractExitStatus)
{
    const ExitCase cases[] = {
        { "", 1 },
        { "-t", 1 },
        { "ARCHIVE", 1 },                  // FOLDER missing
        { "-t ARCHIVE FOLDER", 1 },        // FOLDER with -t
        { "-z ARCHIVE FOLDER", 1 },
        { "-x 5 ARCHIVE FOLDER", 1 },      // odd hex
        { "-x 0041 ARCHIVE FOLDER", 1 },   // zero byte
        { "-s 12x ARCHIVE FOLDER", 1 },
        { "-p a -x 41 ARCHIVE FOLDER", 1 },
        { "-t /nonexistent/archive.zip", 2 },
    };
    for (const ExitCase& c : cases) {
        EXPECT_EQ(c.Status, Kxtract(c.Arguments)) << c.Arguments;
        if (c.Status == 1) {
            EXPECT_EQ(0u, Errors.find("usage: kxtract "));
            EXPECT_EQ(1, std::count(Errors.begin(), Errors.end(), '\n'));
        }
    }
    EXPECT_EQ("kxtract: " + TableMessage(1031, "/nonexistent/archive.zip") + "\n", Errors);
}

// Ctrl-C sets CancelRequested: the run stops at its next report with 99.
// The archive comes through a pipe, so the signal surely arrives while
// kxtract waits in the middle of a member.
TEST_F(RealToolTest, KxtractInterruptGivesNinetyNine)
{
    FixtureArchive archive;
    FixtureMember m;
    m.Name = "big.bin";
    m.Data = NoiseBytes(1 << 20, 5);
    archive.Members.push_back(m);
    WriteFile("big.zip", BuildZip(archive));
    WriteFile("interrupt.sh",
              "mkfifo pipe.zip && { '" KXTRACT_PATH "' -q -t pipe.zip & pid=$!; "
              "exec 3>pipe.zip; head -c 40000 big.zip >&3; "
              // Ctrl-C only once kxtract catches it (SIGINT in its SigCgt mask).
              "n=0; while ! grep -qi '^SigCgt:.*[2367abef]$' /proc/$pid/status && "
              "[ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done; sleep 0.2; kill -INT $pid; "
              "sleep 0.2; tail -c +40001 big.zip >&3 2>/dev/null; exec 3>&-; wait $pid; }\n");
    // The time limit keeps a kxtract that never opens the pipe from hanging the test.
    std::string command = "cd '" + Root + "' && timeout 60 sh interrupt.sh";
    int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(99, WEXITSTATUS(status));
}

}  // namespace
