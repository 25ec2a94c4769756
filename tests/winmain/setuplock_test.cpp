// The setup lock under Wine: its name on each Windows version, the first
// take and a second one while it is held, a name that another kind of
// object holds, a lock that this process may not open, and the trace
// notes of both paths. Bringing the first setup's dialog to the front
// needs a second process: the end-to-end scenarios show it.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>

#include "mbrecorder.h"
#include "setuplock.h"
#include "tracenotes.h"

namespace {

// The name that Wine's default version (Windows 7) gives.
const std::string LockName = "Local\\" SETUP_LOCK_BASE_NAME;

struct NameCase {
    DWORD Version;  // as GetVersion returns it: build, minor, major; top bit for 95/98/Me
    const char* System;
    const char* Name;
};

const NameCase NameCases[] = {
    { 0xC3B60004, "Windows 95", SETUP_LOCK_BASE_NAME },
    { 0xC0000A04, "Windows 98", SETUP_LOCK_BASE_NAME },
    { 0xC0005A04, "Windows Me", SETUP_LOCK_BASE_NAME },
    { 0x05650004, "Windows NT 4.0", SETUP_LOCK_BASE_NAME },
    { 0x08930005, "Windows 2000", "Local\\" SETUP_LOCK_BASE_NAME },
    { 0x0A280105, "Windows XP", "Local\\" SETUP_LOCK_BASE_NAME },
    { 0x1DB10106, "Windows 7", "Local\\" SETUP_LOCK_BASE_NAME },
    { 0x4A65000A, "Windows 10", "Local\\" SETUP_LOCK_BASE_NAME },
};

// Windows before 2000 refuse a backslash in an object name.
TEST(SetupLock, SessionNamespaceFromWindows2000On)
{
    for (const NameCase& c : NameCases)
        EXPECT_STREQ(c.Name, SetupLockName(c.Version)) << c.System;
}

TEST(SetupLock, FirstTakeHoldsTheNameASecondOneSeesIt)
{
    TraceClear();
    EXPECT_TRUE(TakeSetupLock());
    HANDLE seen = OpenMutexA(SYNCHRONIZE, FALSE, LockName.c_str());
    EXPECT_TRUE(seen != NULL) << "the lock is not held under " << LockName;
    if (seen)
        CloseHandle(seen);
    EXPECT_FALSE(TakeSetupLock());
    std::vector<std::string> expected = { "Setup holds the setup lock " + LockName };
    EXPECT_EQ(expected, RecordedTraceNotes());
}

// The mark names this process: a second setup raises the windows of the
// process that holds the lock, and of no other program.
TEST(SetupLock, TakeMarksThisProcessAsTheSetup)
{
    char name[SETUP_MARK_NAME_SIZE];
    SetupMarkName(name, GetCurrentProcessId());
    EXPECT_EQ(LockName + "." + std::to_string(GetCurrentProcessId()), name);
    EXPECT_FALSE(IsSetupProcess(GetCurrentProcessId()));
    ASSERT_TRUE(TakeSetupLock());
    EXPECT_TRUE(IsSetupProcess(GetCurrentProcessId()));
    EXPECT_FALSE(IsSetupProcess(0));
    SetupMarkName(name, 4294967295u);
    EXPECT_EQ(LockName + ".4294967295", name);
}

// A mark that cannot be made leaves the lock taken: setup installs, and a
// second setup only finds no window to raise.
TEST(SetupLock, MarkTakenByAnotherKindOfObjectKeepsTheLock)
{
    char name[SETUP_MARK_NAME_SIZE];
    SetupMarkName(name, GetCurrentProcessId());
    HANDLE squatter = CreateMutexA(NULL, FALSE, name);
    ASSERT_TRUE(squatter != NULL);
    TraceClear();
    EXPECT_TRUE(TakeSetupLock());
    EXPECT_FALSE(TakeSetupLock());
    std::vector<std::string> expected = { "Setup holds the setup lock " + LockName,
                                          "Cannot create the setup mark " + std::string(name) +
                                              " (error 6)" };
    EXPECT_EQ(expected, RecordedTraceNotes());
    CloseHandle(squatter);
}

// A setup that Windows tells it runs on Windows 95 (a compatibility
// setting) takes the bare name: in a user's session that is the same
// object as the "Local\" one, so the two setups still see each other.
TEST(SetupLock, BareNameIsTheSessionsLockToo)
{
    HANDLE bare = CreateMutexA(NULL, FALSE, SETUP_LOCK_BASE_NAME);
    ASSERT_TRUE(bare != NULL);
    EXPECT_FALSE(TakeSetupLock());
    CloseHandle(bare);
}

// Another program's event under the name is no setup: setup runs as it
// did before there was a lock, and says so in the diagnostic build.
TEST(SetupLock, NameTakenByAnEventRunsOnWithoutTheLock)
{
    HANDLE event = CreateEventA(NULL, TRUE, FALSE, LockName.c_str());
    ASSERT_TRUE(event != NULL);
    TraceClear();
    EXPECT_TRUE(TakeSetupLock());
    std::vector<std::string> expected = {
        "Cannot create the setup lock " + LockName + " (error 6), going on without it"
    };
    EXPECT_EQ(expected, RecordedTraceNotes());
    CloseHandle(event);
}

// A lock that this process may not open was made by a setup with higher
// rights (an elevated one): that setup is running.
TEST(SetupLock, LockThatCannotBeOpenedCountsAsRunning)
{
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ACL acl;  // an empty list: nobody is granted anything
    ASSERT_TRUE(InitializeAcl(&acl, sizeof acl, ACL_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE));
    SECURITY_ATTRIBUTES attributes = { sizeof attributes, &descriptor, FALSE };
    HANDLE other = CreateMutexA(&attributes, FALSE, LockName.c_str());
    ASSERT_TRUE(other != NULL);
    HANDLE again = CreateMutexA(NULL, FALSE, LockName.c_str());
    DWORD error = GetLastError();
    if (again)
        CloseHandle(again);
    ASSERT_EQ(NULL, again) << "this Wine opens a lock that grants nothing";
    ASSERT_EQ((DWORD)ERROR_ACCESS_DENIED, error);
    TraceClear();
    EXPECT_FALSE(TakeSetupLock());
    EXPECT_TRUE(RecordedTraceNotes().empty());
    CloseHandle(other);
}

// The mark of a setup with higher rights cannot be opened: that process
// is a setup all the same. The id is one that no process has.
TEST(SetupLock, MarkThatCannotBeOpenedNamesASetup)
{
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ACL acl;
    ASSERT_TRUE(InitializeAcl(&acl, sizeof acl, ACL_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE));
    SECURITY_ATTRIBUTES attributes = { sizeof attributes, &descriptor, FALSE };
    char name[SETUP_MARK_NAME_SIZE];
    SetupMarkName(name, 4294967294u);
    HANDLE mark = CreateEventA(&attributes, TRUE, FALSE, name);
    ASSERT_TRUE(mark != NULL);
    EXPECT_TRUE(IsSetupProcess(4294967294u));
    EXPECT_FALSE(IsSetupProcess(4294967290u));
    CloseHandle(mark);
    EXPECT_FALSE(IsSetupProcess(4294967294u));
}

TEST(AnotherSetup, NoneRunningGoesOnWithoutABox)
{
    TraceClear();
    StartBoxRecorder();
    EXPECT_FALSE(IsAnotherSetupRunning());
    StopBoxRecorder();
    EXPECT_TRUE(RecordedBoxes().empty());
    std::vector<std::string> expected = { "Setup holds the setup lock " + LockName };
    EXPECT_EQ(expected, RecordedTraceNotes());
}

// The dialogs of tests that run beside this one, captioned as setup's,
// carry no setup mark: they are not the running setup's windows.
TEST(AnotherSetup, RunningWithoutAWindowEndsWithoutABox)
{
    HANDLE first = CreateMutexA(NULL, FALSE, LockName.c_str());
    ASSERT_TRUE(first != NULL);
    TraceClear();
    StartBoxRecorder();
    EXPECT_TRUE(IsAnotherSetupRunning());
    StopBoxRecorder();
    EXPECT_TRUE(RecordedBoxes().empty());
    std::vector<std::string> expected = { "Another setup is running",
                                          "The running setup shows no window" };
    EXPECT_EQ(expected, RecordedTraceNotes());
    CloseHandle(first);
}

}  // namespace
