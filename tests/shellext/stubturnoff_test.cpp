// The turn-off answer of the stub update: the DLLs stay locked through
// every wait and the user answers Yes; and a DLL that cannot be opened,
// which must not lead there. It writes HKEY_CURRENT_USER's
// shell-extension setting and deletes HKEY_CLASSES_ROOT keys, so ctest
// runs it under the registry lock of the key-cleanup tests.
#include "stubfixture.h"
#include "dialog.h"
#include <string.h>

// Locked through all waits, answered Yes: registration removed, "shlExt" = "0", message 1046,
// result 0.
TEST_F(StubUpdate, LockedThroughAllWaitsAnswerYes)
{
    PlaceFile(TestWorker(), Dir, WORKER_DLL_NAME);
    RegDeleteKeyA(HKEY_CURRENT_USER, SHELLEXT_SETTING_KEY);
    HKEY key;
    const char* classKey = "CLSID\\{b4c61a24-7d3f-4a19-8e52-3a7d90f1c8e0}\\InProcServer32";
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, classKey, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    HANDLE holder = StartHolder("hold", 0, false, {Worker()});
    ASSERT_TRUE(holder);
    StartBoxRecorder({IDYES, IDOK});
    StubRun run = RunStubUpdate();
    StopBoxRecorder();
    StopHolder(holder);

    EXPECT_EQ(run.DialogResult, 0);
    ASSERT_EQ(RecordedBoxes().size(), 2u);
    ExpectBox(RecordedBoxes()[0], run.Dialog, 1039, MB_YESNO | MB_ICONERROR);
    ExpectBox(RecordedBoxes()[1], run.Dialog, 1046, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(run.Text107, std::string(15, '*'));
    EXPECT_NE(RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID\\{b4c61a24-7d3f-4a19-8e52-3a7d90f1c8e0}", &key),
              ERROR_SUCCESS);

    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, SHELLEXT_SETTING_KEY, &key), ERROR_SUCCESS);
    char value[8] = "";
    DWORD type = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueExA(key, SHELLEXT_SETTING_VALUE, NULL, &type, (BYTE*)value, &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, (DWORD)REG_SZ);
    EXPECT_EQ(size, 2u);
    EXPECT_STREQ(value, "0");
    RegDeleteKeyA(HKEY_CURRENT_USER, SHELLEXT_SETTING_KEY);
    EXPECT_EQ(GetFileAttributesA(Stub().c_str()), INVALID_FILE_ATTRIBUTES) << "nothing written";
}


static const char Template106[] =
    "Setup will install Kestal into the following folder, which it will create if necessary.";
static const char Template107[] =
    "If you want to install Kestal in a different folder and/or drive, type the name of the folder below:";

// Sets or clears the immutable attribute of a file through the host's
// chattr (Wine starts Unix programs): as root, chmod does not stop a write,
// this does. An exclusive open then fails as access denied, not as a
// sharing violation.
static bool SetImmutable(const std::string& path, bool on)
{
    typedef char*(CDECL * UnixNameProc)(LPCWSTR);
    UnixNameProc unixName =
        (UnixNameProc)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    WCHAR wide[MAX_PATH];
    if (!unixName || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH))
        return false;
    char* name = unixName(wide);
    if (!name)
        return false;
    std::string command = std::string("/usr/bin/chattr ") + (on ? "+i" : "-i") + " " + name;
    HeapFree(GetProcessHeap(), 0, name);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Wine does not wait for a Unix program: the test waits for its effect.
    for (int tries = 0; tries < 500; tries++, Sleep(10)) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
        bool writable = file != INVALID_HANDLE_VALUE;
        if (writable)
            CloseHandle(file);
        if (writable != on)
            return true;
    }
    return false;
}

// A stub or worker DLL that no process holds but that cannot be opened for
// writing (here immutable) is no DLL in use: no wait (item 106 never shows
// the notice), no turn-off prompt, the registration and the setting left
// alone, nothing written; 1054 and 1006 at once.
TEST_F(StubUpdate, UnopenableDllIsNoDllInUse)
{
    for (const char* name : {STUB_DLL_NAME, WORKER_DLL_NAME}) {
        SCOPED_TRACE(name);
        std::string path = Dir + name;
        PlaceFile(std::string(name) == STUB_DLL_NAME ? StubBuild("v8000") : TestWorker(), Dir, name);
        std::string before = ReadWholeFile(path);
        RegDeleteKeyA(HKEY_CURRENT_USER, SHELLEXT_SETTING_KEY);
        HKEY key;
        const char* classKey = "CLSID\\{b4c61a24-7d3f-4a19-8e52-3a7d90f1c8e0}\\InProcServer32";
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, classKey, &key), ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_TRUE(SetImmutable(path, true)) << "chattr +i is not possible here";
        StartTraceRecorder();
        StubRun run = ExpectRunFailsWith1054();
        std::vector<std::string> notes = StopTraceRecorder();
        EXPECT_TRUE(SetImmutable(path, false));

        EXPECT_EQ(run.Text106, Template106) << "the wait's notice was shown";
        EXPECT_EQ(run.Text107, Template107);
        EXPECT_EQ(ReadWholeFile(path), before);
        EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, classKey, &key), ERROR_SUCCESS) << "keys deleted";
        RegCloseKey(key);
        EXPECT_NE(RegOpenKeyA(HKEY_CURRENT_USER, SHELLEXT_SETTING_KEY, &key), ERROR_SUCCESS)
            << "the shell extension was turned off";
        for (const std::string& note : notes)
            EXPECT_EQ(note.rfind("Extracting stub DLL", 0), std::string::npos) << note;
        RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{b4c61a24-7d3f-4a19-8e52-3a7d90f1c8e0}\\InProcServer32");
        RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{b4c61a24-7d3f-4a19-8e52-3a7d90f1c8e0}");
        DeleteFileA(path.c_str());
    }
}

// The stub held by the shell (a sharing violation) while the worker DLL
// cannot be opened at all (immutable): the worker's refusal stays through
// any wait, and after a turn-off and a restart setup would meet it again.
// The step must end at once with 1054 and 1006, not wait for the stub and
// offer 1039, whose Yes deletes the registration for nothing.
TEST_F(StubUpdate, HeldStubBesideUnopenableWorkerIsNoDllInUse)
{
    PlaceFile(StubBuild("v8000"), Dir, STUB_DLL_NAME);
    PlaceFile(TestWorker(), Dir, WORKER_DLL_NAME);
    RegDeleteKeyA(HKEY_CURRENT_USER, SHELLEXT_SETTING_KEY);
    HKEY key;
    const char* classKey = "CLSID\\{b4c61a24-7d3f-4a19-8e52-3a7d90f1c8e0}\\InProcServer32";
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, classKey, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    HANDLE holder = StartHolder("hold", 0, false, {Stub()});
    ASSERT_TRUE(holder);
    ASSERT_TRUE(SetImmutable(Worker(), true)) << "chattr +i is not possible here";
    StubRun run = ExpectRunFailsWith1054();
    EXPECT_TRUE(SetImmutable(Worker(), false));
    StopHolder(holder);

    EXPECT_EQ(run.Text106, Template106) << "the wait's notice was shown";
    EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, classKey, &key), ERROR_SUCCESS) << "keys deleted";
    RegCloseKey(key);
    EXPECT_NE(RegOpenKeyA(HKEY_CURRENT_USER, SHELLEXT_SETTING_KEY, &key), ERROR_SUCCESS)
        << "the shell extension was turned off";
    RegDeleteKeyA(HKEY_CURRENT_USER, SHELLEXT_SETTING_KEY);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{b4c61a24-7d3f-4a19-8e52-3a7d90f1c8e0}\\InProcServer32");
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{b4c61a24-7d3f-4a19-8e52-3a7d90f1c8e0}");
}

// A Cancel of the welcome dialog that reaches the step (queued when it
// starts, its buttons disabled by then; the welcome dialog's own handler
// records it) is dispatched by the step's checkpoints and waits: it ends
// the step with 1006 before anything changes, with nothing to wait for as
// after the whole wait of a held worker. No stub written, no turn-off
// prompt, the registration and the setting left alone; the held worker's
// wait still shows its notice, the buttons staying disabled throughout.
TEST_F(StubUpdate, CancelQueuedWithOkEndsTheStepBeforeItChangesAnything)
{
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "worker held" : "nothing to wait for");
        HANDLE holder = NULL;
        if (held) {
            PlaceFile(TestWorker(), Dir, WORKER_DLL_NAME);
            holder = StartHolder("hold", 0, false, {Worker()});
            ASSERT_TRUE(holder);
        }
        RegDeleteKeyA(HKEY_CURRENT_USER, SHELLEXT_SETTING_KEY);
        HKEY key;
        const char* classKey = "CLSID\\{b4c61a24-7d3f-4a19-8e52-3a7d90f1c8e0}\\InProcServer32";
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, classKey, &key), ERROR_SUCCESS);
        RegCloseKey(key);
        StartBoxRecorder();
        StubRun run = RunStubUpdate(true);
        StopBoxRecorder();
        if (holder)
            StopHolder(holder);

        EXPECT_EQ(run.DialogResult, 1006);
        EXPECT_TRUE(RecordedBoxes().empty());
        EXPECT_EQ(run.Text107, held ? std::string(15, '*') : std::string(Template107));
        EXPECT_EQ(GetFileAttributesA(Stub().c_str()), INVALID_FILE_ATTRIBUTES) << "stub written";
        EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, classKey, &key), ERROR_SUCCESS) << "keys deleted";
        RegCloseKey(key);
        EXPECT_NE(RegOpenKeyA(HKEY_CURRENT_USER, SHELLEXT_SETTING_KEY, &key), ERROR_SUCCESS)
            << "the shell extension was turned off";
        RegDeleteKeyA(HKEY_CURRENT_USER, SHELLEXT_SETTING_KEY);
        RegDeleteKeyA(HKEY_CLASSES_ROOT, classKey);
        RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{b4c61a24-7d3f-4a19-8e52-3a7d90f1c8e0}");
        DeleteFileA(Worker().c_str());
    }
}
