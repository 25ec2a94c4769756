// The turn-off answer of the stub update: the DLLs stay locked through
// every wait and the user answers Yes. It writes HKEY_CURRENT_USER's
// shell-extension setting and deletes HKEY_CLASSES_ROOT keys, so ctest
// runs it under the registry lock of the key-cleanup tests.
#include "stubfixture.h"
#include "dialog.h"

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

