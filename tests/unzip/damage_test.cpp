// Members that fail their check, in both builds: a flipped bit, a stream
// cut short, a stream without a final block, a reserved block type. Asked
// for integrity, the run stops with one box, and the member's file is gone,
// also where an earlier installation had a good file of that name; nothing
// after it is extracted. A decoder that gave up while the CRC-32 values
// agree is named as damage, not as two equal values that differ.
#include "enginetest.h"
#include <zlib.h>

namespace {

const std::string Good = TextBytes(20000);
const char* const Earlier = "the earlier installation's good file\n";

// zlib's raw deflate of data at a level, with or without its final block.
std::string Deflate(const std::string& data, int level, bool final)
{
    z_stream stream{};
    EXPECT_EQ(Z_OK, deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY));
    std::string out(data.size() + 1024, '\0');
    stream.next_in = (Bytef*)data.data();
    stream.avail_in = (uInt)data.size();
    stream.next_out = (Bytef*)&out[0];
    stream.avail_out = (uInt)out.size();
    EXPECT_EQ(final ? Z_STREAM_END : Z_OK, deflate(&stream, final ? Z_FINISH : Z_FULL_FLUSH));
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// zlib's raw inflate of a whole stream: what a correct decoder makes of it.
std::string Inflated(const std::string& stream)
{
    z_stream z{};
    EXPECT_EQ(Z_OK, inflateInit2(&z, -15));
    std::string out(1 << 20, '\0');
    z.next_in = (Bytef*)stream.data();
    z.avail_in = (uInt)stream.size();
    z.next_out = (Bytef*)&out[0];
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(Z_STREAM_END, inflate(&z, Z_FINISH));
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

std::string FlipBit(std::string bytes, size_t at)
{
    bytes[at] = (char)(bytes[at] ^ 0x10);
    return bytes;
}

struct DamageCase {
    const char* Name;
    unsigned Method;
    std::string Data;              // what the header's CRC-32 and sizes describe
    std::string (*Payload)();      // the member's stored bytes
    unsigned short CrcCheck;
    UINT Failure;                  // 1033, 1038, or 0: the run succeeds
    std::string Output;            // what the engine decodes (its CRC in 1033)
};

// The case in the test log by its name, not as a byte dump.
static void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.Name;
}

// A stored block inside a deflate stream, with one bit of its data
// flipped: the decoder takes the byte as it stands.
std::string FlippedInStoredBlock()
{
    return FlipBit(Deflate(Good, 0, true), 7000);
}

const DamageCase Cases[] = {
    { "StoredFlippedBit", 0, Good, [] { return FlipBit(Good, 7000); }, 1, 1033,
      FlipBit(Good, 7000) },
    { "DeflatedFlippedBit", 8, Good, FlippedInStoredBlock, 1, 1033,
      Inflated(FlippedInStoredBlock()) },
    // The decoder gives up; below 32 KB its window was never flushed.
    { "DeflatedCutShort", 8, Good,
      [] {
          std::string stream = Deflate(Good, 6, true);
          return stream.substr(0, stream.size() / 2);
      },
      1, 1033, "" },
    { "DeflatedWithoutFinalBlock", 8, Good, [] { return Deflate(Good, 6, false); }, 1, 1033, "" },
    { "DeflatedReservedBlockType", 8, Good,
      [] { return Deflate(Good, 6, false) + std::string("\x07\x00\x00\x00", 4); }, 1, 1033, "" },
    // The CRC-32 of what came out matches the stored one (both 0).
    { "ReservedBlockTypeMatchingCrc", 8, "", [] { return std::string("\x07\x00\x00\x00", 4); }, 1,
      1038, "" },
    { "CutShortMatchingCrc", 8, "", [] { return std::string("\x00", 1); }, 1, 1038, "" },
    // Without the check the damaged member stays, as it always has.
    { "StoredFlippedBitWithoutCheck", 0, Good, [] { return FlipBit(Good, 7000); }, 0, 0,
      FlipBit(Good, 7000) },
};

class DamageTest : public EngineTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageTest, LeavesNoFileOfTheMember)
{
    const DamageCase& c = GetParam();
    FixtureMember damaged = Member("damaged.txt", c.Data, c.Method);
    damaged.OverridePayload = true;
    damaged.Payload = c.Payload();
    std::string path = WriteFile("test.zip", Archive({ Member("before.txt", "before\n"), damaged,
                                                       Member("after.txt", "after\n") }));
    for (const char* folder : { (const char*)NULL, Out.c_str() }) {
        SCOPED_TRACE(folder ? "extracting" : "in test mode");
        Boxes.clear();
        WriteWholeFile(OutFile("damaged.txt"), Earlier);
        ExtractRequest request = MakeRequest(path, folder);
        request.CrcCheck = c.CrcCheck;
        Run(request);
        std::string shown = folder ? Backslashed(Out) + "\\damaged.txt" : "damaged.txt";
        if (c.Failure == 1033)
            ExpectFailure(request, TableMessage(1033, shown.c_str(), (unsigned long)FixtureCrc(c.Output),
                                                (unsigned long)FixtureCrc(c.Data)));
        else if (c.Failure == 1038)
            ExpectFailure(request, TableMessage(1038, shown.c_str()));
        else {
            EXPECT_EQ(0, request.Result);
            EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
        }
        if (!folder) {
            EXPECT_EQ(Earlier, ReadWholeFile(OutFile("damaged.txt")));
            continue;
        }
        std::vector<std::string> files{ "before.txt" };
        if (!c.Failure) {
            files = { "after.txt", "before.txt", "damaged.txt" };
            EXPECT_EQ(c.Output, ReadWholeFile(OutFile("damaged.txt")));
        }
        EXPECT_EQ(files, ListFolder(Out));
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, DamageTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace
