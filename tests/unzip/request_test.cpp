// The request rules: the nested-run guard, the ".ZIP" suffix, Result left
// alone by a completed run, and the password in force.
#include "enginetest.h"
#include "engine.h"
#include "progress.h"
#include <string.h>

namespace {

// The sample distribution's default password, from the build setting.
std::string DefaultPasswordFromSetting()
{
    const char* hex = KESTAL_DEFAULT_PASSWORD_HEX;
    std::string bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes += (char)strtoul(std::string(hex + i, 2).c_str(), NULL, 16);
    return bytes;
}

TEST_F(EngineTest, NestedRunIsRefused)
{
    std::string path = WriteFile("test.zip", Archive({ Member("a.txt", "a"), Member("b.txt", "b") }));
    ExtractRequest nested = MakeRequest(path);
    nested.Result = 1234;
    int nestedReturn = -1;
    OnNotify = [&](UINT message, WPARAM, LPARAM) {
        if (message == PROGRESS_SETTEXT && nestedReturn == -1)
            nestedReturn = ExtractArchive(&nested);
    };
    ExtractRequest request = MakeRequest(path);
    Run(request);
    EXPECT_EQ(0, nestedReturn);
    EXPECT_EQ(1234, nested.Result);
    EXPECT_EQ(0, request.Result);
    EXPECT_EQ("a", ReadWholeFile(OutFile("a.txt")));
    EXPECT_EQ("b", ReadWholeFile(OutFile("b.txt")));
}

TEST_F(EngineTest, CompletedRunLeavesResultAsSet)
{
    std::string path = WriteFile("test.zip", Archive({ Member("a.txt", "a") }));
    ExtractRequest request = MakeRequest(path);
    request.Result = 77;
    Run(request);
    EXPECT_EQ(77, request.Result);
}

// ".ZIP" is added only when the path holds no '.' at all, the folder part
// included.
TEST_F(EngineTest, ZipSuffixRule)
{
    std::string bytes = Archive({ Member("a.txt", "a") });
    WriteFile("SETUP.ZIP", bytes);
    ExtractRequest plain = MakeRequest(Root + "/SETUP");
    Run(plain);
    EXPECT_EQ(0, plain.Result);
    EXPECT_EQ("a", ReadWholeFile(OutFile("a.txt")));

    MakeFolder(Root + "/V1.0");
    WriteFile("V1.0/SETUP", bytes);
    ExtractRequest dotted = MakeRequest(Root + "/V1.0/SETUP");
    Run(dotted);
    EXPECT_EQ(0, dotted.Result);

    ExtractRequest missing = MakeRequest(Root + "/V1.0/OTHER");
    Run(missing);
    ExpectFailure(missing, TableMessage(1031, (Root + "/V1.0/OTHER").c_str()));
}

// An ArchivePath too long for ArchiveName is never opened cut short.
TEST_F(EngineTest, OverlongArchivePathCannotBeOpened)
{
    std::string path = Root + "/" + std::string(300, 'z') + ".zip";
    ExtractRequest request = MakeRequest(path);
    Run(request);
    ExpectFailure(request, TableMessage(1031, path.substr(0, MAX_PATH - 1).c_str()));
}

TEST_F(EngineTest, DefaultPasswordIsInForceAtStart)
{
    FixtureMember secret = Member("secret.txt", "by default");
    secret.Encrypted = true;
    secret.Password = DefaultPasswordFromSetting();
    ASSERT_EQ(44u, secret.Password.size());
    ExtractRequest request = MakeRequest(WriteFile("test.zip", Archive({ secret })));
    request.CrcCheck = 1;
    Run(request);
    EXPECT_EQ(0, request.Result);
    EXPECT_EQ("by default", ReadWholeFile(OutFile("secret.txt")));
}

// A request's password stays in force for later runs; the default is not
// restored, and the caller's text may go away.
TEST_F(EngineTest, RequestPasswordOutlivesTheRun)
{
    FixtureMember secret = Member("secret.txt", "by request");
    secret.Encrypted = true;
    secret.Password = "caller's text";
    std::string path = WriteFile("test.zip", Archive({ secret }));
    char* password = strdup("caller's text");
    ExtractRequest first = MakeRequest(path);
    first.HasPassword = 1;
    first.Password = password;
    Run(first);
    EXPECT_EQ(0, first.Result);
    memset(password, 'x', strlen(password));
    free(password);

    ExtractRequest second = MakeRequest(path, NULL);
    second.CrcCheck = 1;
    Run(second);
    EXPECT_EQ(0, second.Result);

    FixtureMember byDefault = Member("default.txt", "x");
    byDefault.Encrypted = true;
    byDefault.Password = DefaultPasswordFromSetting();
    ExtractRequest third = MakeRequest(WriteFile("default.zip", Archive({ byDefault })));
    Run(third);
    ExpectFailure(third, "INCORRECT PASSWORD");
}

struct PasswordCase {
    const char* Name;
    const char* Password;  // the member's
    const char* Given;     // the request's
    bool Descriptor;
    bool Passes;
};

// The case in the test log by its name, not as a byte dump.
static void PrintTo(const PasswordCase& c, std::ostream* out)
{
    *out << c.Name;
}

// The header check compares the twelfth plain byte with the CRC's high
// byte, or with the time's high byte when flag bit 3 is set.
const PasswordCase PasswordCases[] = {
    { "Right", "secret", "secret", false, true },
    { "Wrong", "secret", "Secret", false, false },
    { "RightWithDescriptor", "secret", "secret", true, true },
    { "WrongWithDescriptor", "secret", "secreT", true, false },
    { "EmptyPassword", "", "", false, true },
    { "HighBytes", "\xE9t\xE9\xFF", "\xE9t\xE9\xFF", true, true },
};

class PasswordTest : public EngineTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordTest, ChecksTheHeader)
{
    const PasswordCase& c = GetParam();
    FixtureMember secret = Member("secret.txt", TextBytes(3000));
    secret.Encrypted = true;
    secret.Password = c.Password;
    secret.Descriptor = c.Descriptor;
    ExtractRequest request = MakeRequest(WriteFile("test.zip", Archive({ secret })));
    request.HasPassword = 1;
    request.Password = c.Given;
    request.CrcCheck = 1;
    Run(request);
    if (c.Passes) {
        EXPECT_EQ(0, request.Result);
        EXPECT_EQ(secret.Data, ReadWholeFile(OutFile("secret.txt")));
    } else {
        ExpectFailure(request, "INCORRECT PASSWORD");
        EXPECT_TRUE(ListFolder(Out).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, PasswordTest, ::testing::ValuesIn(PasswordCases),
                         [](const ::testing::TestParamInfo<PasswordCase>& info) {
                             return std::string(info.param.Name);
                         });

// With bit 3 the time's high byte decides even when the CRC's differs, and
// without it the CRC's: a header made for the other rule fails.
TEST_F(EngineTest, CheckByteFollowsBitThree)
{
    FixtureMember member = Member("m.txt", "check byte");
    member.Encrypted = true;
    member.Password = "pw";
    member.Time = 0x1234;  // high byte 0x12, unlike the CRC's
    ASSERT_NE(0x12u, FixtureCrc(member.Data) >> 24);
    FixtureArchive archive;
    member.Descriptor = true;
    archive.Members = { member };
    std::string withBit = BuildZip(archive);
    // The same header bytes with bit 3 cleared in the local header.
    std::string withoutBit = withBit;
    withoutBit[6] = (char)(withoutBit[6] & ~8);
    ExtractRequest passes = MakeRequest(WriteFile("with.zip", withBit));
    passes.HasPassword = 1;
    passes.Password = "pw";
    Run(passes);
    EXPECT_EQ(0, passes.Result);
    EXPECT_EQ("check byte", ReadWholeFile(OutFile("m.txt")));

    ExtractRequest fails = MakeRequest(WriteFile("without.zip", withoutBit));
    Run(fails);
    ExpectFailure(fails, "INCORRECT PASSWORD");
}

}  // namespace
