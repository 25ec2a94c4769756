// Every failure swept: for a few archives, the extraction runs once for
// each allocation, read and write that a whole run makes, failing the k-th
// one for every k in turn. Each run must end with one box and result 2,
// release everything (the run's state here, the decoder's tables, and the
// leak check at exit for the rest), delete the member it had begun and
// leave the members before it intact. Native only: the failures are the
// stand-in's injected ones and the decoder's allocation counter.
#include "enginetest.h"
#include "engine.h"
#include "inflate.h"
#include <string.h>

namespace {

const char* const Password = "sweep";

FixtureMember Encrypted(FixtureMember member)
{
    member.Encrypted = true;
    member.Password = Password;
    return member;
}

struct SweepArchive {
    const char* Name;
    std::vector<FixtureMember> (*Members)();
    bool HasPassword;
};

// The case in the test log by its name, not as a byte dump.
static void PrintTo(const SweepArchive& c, std::ostream* out)
{
    *out << c.Name;
}

const SweepArchive Archives[] = {
    { "Stored",
      [] {
          return std::vector<FixtureMember>{ Member("one.txt", "first\n"),
                                             Member("two.bin", NoiseBytes(70000, 4)),
                                             Member("three.txt", TextBytes(30000)) };
      },
      false },
    { "Deflated",
      [] {
          return std::vector<FixtureMember>{ Member("one.txt", TextBytes(90000), 8),
                                             Member("two.bin", NoiseBytes(40000, 5), 8),
                                             Member("three.txt", "short text, fixed codes\n", 8) };
      },
      false },
    { "Encrypted",
      [] {
          return std::vector<FixtureMember>{ Encrypted(Member("one.txt", TextBytes(50000), 8)),
                                             Encrypted(Member("two.bin", NoiseBytes(30000, 6))),
                                             Member("plain.txt", "not encrypted\n") };
      },
      true },
    { "DescriptorsAndEmpty",
      [] {
          std::vector<FixtureMember> members{ Member("one.txt", TextBytes(40000), 8),
                                              Member("empty.txt", ""),
                                              Member("three.bin", NoiseBytes(29000, 7)) };
          members[0].Descriptor = true;
          members[2].Descriptor = true;
          return members;
      },
      false },
};

enum FaultKind { Allocation, TableAllocation, Read, Write };
const char* const KindNames[] = { "allocation", "table allocation", "read", "write" };

class FailSweep : public EngineTest, public ::testing::WithParamInterface<SweepArchive> {
protected:
    void TearDown() override
    {
        HuffmanFailAllocAt = 0;
        EngineTest::TearDown();
    }

    ExtractRequest Request()
    {
        ExtractRequest request = MakeRequest(Path);
        request.CrcCheck = 1;
        request.HasPassword = GetParam().HasPassword;
        request.Password = Password;
        return request;
    }

    // Clears the output folder between runs.
    void ClearOutput()
    {
        for (const std::string& name : ListFolder(Out))
            remove((Out + "/" + name).c_str());
    }

    // One run with the k-th call of the kind failing.
    void RunFailing(FaultKind kind, unsigned k)
    {
        NativeFaults faults = { 0, 0, 0 };
        if (kind == Allocation)
            faults.FailAllocation = k;
        else if (kind == Read)
            faults.ShortRead = k;
        else if (kind == Write)
            faults.ShortWrite = k;
        HuffmanAllocCount = 0;
        HuffmanFailAllocAt = kind == TableAllocation ? k : 0;
        ExtractRequest request = Request();
        NativeInjectFaults(&faults);
        Run(request);
        NativeInjectFaults(NULL);
        HuffmanFailAllocAt = 0;
        // The last read fills the engine's buffer with the archive's end:
        // asked for more than the file holds, it gets what there is even
        // when cut to half, and the run completes as it would unhurt.
        if (kind == Read && k == LastRead && request.Result == 0 && Boxes.empty()) {
            for (size_t i = 0; i < Members.size(); i++)
                EXPECT_EQ(Members[i].Data, ReadWholeFile(OutFile(Members[i].Name))) << Members[i].Name;
            return;
        }
        EXPECT_EQ(2, request.Result);
        ASSERT_EQ(1u, Boxes.size());
        // The box begins with its entry's text up to the first placeholder
        // (the name in it is whichever file the fault hit).
        static const UINT Messages[] = { 1035, 1035, 1037, 1036 };
        std::string start = TableText(Messages[kind]);
        start = start.substr(0, start.find('%'));
        EXPECT_EQ(0u, Boxes[0].Text.find(start)) << Boxes[0].Text;
        EXPECT_EQ(0, HuffmanTablesLive);
        // The files left are those of the members before the one that
        // failed, in archive order, each complete.
        std::vector<std::string> files = ListFolder(Out);
        size_t done = 0;
        while (done < Members.size() && FileExists(OutFile(Members[done].Name)))
            done++;
        EXPECT_EQ(done, files.size()) << "a file after a missing one";
        for (size_t i = 0; i < done; i++)
            EXPECT_EQ(Members[i].Data, ReadWholeFile(OutFile(Members[i].Name))) << Members[i].Name;
    }

    std::string Path;
    std::vector<FixtureMember> Members;
    unsigned LastRead = 0;
};

TEST_P(FailSweep, EveryCallFailingInTurn)
{
    Members = GetParam().Members();
    FixtureArchive archive;
    archive.Members = Members;
    Path = WriteArchive(archive);

    // A clean run first: it succeeds, and it counts the calls to sweep.
    ExtractRequest request = Request();
    NativeInjectFaults(NULL);
    HuffmanAllocCount = 0;
    Run(request);
    ASSERT_EQ(0, request.Result);
    ASSERT_TRUE(Boxes.empty());
    NativeCallCounts counts = NativeGetCallCounts();
    const unsigned totals[] = { counts.Allocations, (unsigned)HuffmanAllocCount, counts.Reads,
                                counts.Writes };
    ASSERT_GE(counts.Allocations, 3u);
    // The engine reads the archive through a buffer of its own: a refill
    // for the records and small members, one read per large data chunk.
    ASSERT_GE(counts.Reads, 3u);
    LastRead = counts.Reads;
    ASSERT_GE(counts.Writes, Members.size() - 1);
    for (int kind = Allocation; kind <= Write; kind++)
        for (unsigned k = 1; k <= totals[kind]; k++) {
            SCOPED_TRACE(std::string(KindNames[kind]) + " " + std::to_string(k) + " of " +
                         std::to_string(totals[kind]));
            ClearOutput();
            Boxes.clear();
            RunFailing((FaultKind)kind, k);
            if (HasFailure())
                return;  // the first k that fails is the one to look at
        }
}

INSTANTIATE_TEST_SUITE_P(Engine, FailSweep, ::testing::ValuesIn(Archives),
                         [](const ::testing::TestParamInfo<SweepArchive>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace
