// The stub DLL itself, loaded in this process from a folder of its own:
// it passes both COM entry points on to the worker beside it, and fails
// the way a server without the class does when there is no worker; COM's
// delayed unloading frees it once the worker may go; a worker that appears
// later is found. Also:
// the program that carries the stub holds it as resource TDSHLEXT/TD_SHL.
#include "sxtest.h"
#include "shellext.h"
#include "dialog.h"
#include <gtest/gtest.h>
#include <string.h>

typedef HRESULT(STDAPICALLTYPE* GetClassObjectProc)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDAPICALLTYPE* CanUnloadNowProc)(void);
typedef void(WINAPI* SetUnloadAnswerProc)(HRESULT);
typedef LONG(WINAPI* RequestCountProc)(void);
typedef void*(WINAPI* MarkerProc)(void);

static const GUID WorkerTestClass = {
    0x5e1f0c11, 0x2b47, 0x4c9e, {0x9a, 0x0d, 0x6f, 0x3e, 0x2d, 0x1c, 0x0b, 0x9a}};
static const GUID OtherClass = {
    0x5e1f0c12, 0x2b47, 0x4c9e, {0x9a, 0x0d, 0x6f, 0x3e, 0x2d, 0x1c, 0x0b, 0x9a}};
static const GUID UnknownInterface = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct LoadedStub {
    HMODULE Module;
    GetClassObjectProc GetClassObject;
    CanUnloadNowProc CanUnloadNow;
};

static LoadedStub LoadStub(const std::string& path)
{
    LoadedStub stub;
    stub.Module = LoadLibraryA(path.c_str());
    stub.GetClassObject =
        stub.Module ? (GetClassObjectProc)(void*)GetProcAddress(stub.Module, "DllGetClassObject") : NULL;
    stub.CanUnloadNow =
        stub.Module ? (CanUnloadNowProc)(void*)GetProcAddress(stub.Module, "DllCanUnloadNow") : NULL;
    return stub;
}

TEST(StubDll, ForwardsToTheWorkerBesideIt)
{
    std::string dir = MakeInstallDir("StubDllForwards");
    PlaceFile(BuiltFile(KESTAL_TEST_STUB), dir, STUB_DLL_NAME);
    PlaceFile(BuiltFile("worker/tdshlex1.dll"), dir, WORKER_DLL_NAME);
    std::string workerPath = dir + WORKER_DLL_NAME;
    LoadedStub stub = LoadStub(dir + STUB_DLL_NAME);
    ASSERT_TRUE(stub.Module && stub.GetClassObject && stub.CanUnloadNow);
    EXPECT_EQ(GetModuleHandleA(workerPath.c_str()), (HMODULE)NULL) << "loaded on first use only";
    // Nothing used yet: the stub holds nothing and may go, twice in a row.
    EXPECT_EQ(stub.CanUnloadNow(), S_OK);
    EXPECT_EQ(stub.CanUnloadNow(), S_OK);
    EXPECT_EQ(GetModuleHandleA(workerPath.c_str()), (HMODULE)NULL) << "asking loads nothing";

    void* object = NULL;
    EXPECT_EQ(stub.GetClassObject(WorkerTestClass, UnknownInterface, &object), S_OK);
    HMODULE worker = GetModuleHandleA(workerPath.c_str());
    ASSERT_TRUE(worker) << "the worker is loaded from the stub's folder";
    EXPECT_EQ(object, ((MarkerProc)(void*)GetProcAddress(worker, "WorkerMarker"))());
    object = &object;
    EXPECT_EQ(stub.GetClassObject(OtherClass, UnknownInterface, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, (void*)NULL);
    EXPECT_EQ(((RequestCountProc)(void*)GetProcAddress(worker, "WorkerRequestCount"))(), 2);

    // The worker decides while it is loaded: busy, it stays, however often
    // the host asks; once it may go, the stub lets it go and may go itself,
    // and says so again at the next question.
    SetUnloadAnswerProc setAnswer =
        (SetUnloadAnswerProc)(void*)GetProcAddress(worker, "WorkerSetUnloadAnswer");
    setAnswer(S_FALSE);
    EXPECT_EQ(stub.CanUnloadNow(), S_FALSE);
    EXPECT_EQ(stub.CanUnloadNow(), S_FALSE);
    EXPECT_TRUE(GetModuleHandleA(workerPath.c_str()));
    setAnswer(S_OK);
    EXPECT_EQ(stub.CanUnloadNow(), S_OK);
    EXPECT_EQ(GetModuleHandleA(workerPath.c_str()), (HMODULE)NULL);
    EXPECT_TRUE(CanOpenExclusive(workerPath.c_str()));
    EXPECT_EQ(stub.CanUnloadNow(), S_OK);

    // A later request loads the worker afresh.
    EXPECT_EQ(stub.GetClassObject(WorkerTestClass, UnknownInterface, &object), S_OK);
    EXPECT_TRUE(GetModuleHandleA(workerPath.c_str()));
    EXPECT_EQ(stub.CanUnloadNow(), S_OK);
    EXPECT_EQ(GetModuleHandleA(workerPath.c_str()), (HMODULE)NULL);

    FreeLibrary(stub.Module);
    RemoveInstallDir(dir);
}

TEST(StubDll, FailsCleanlyWithoutWorker)
{
    std::string dir = MakeInstallDir("StubDllAlone");
    PlaceFile(BuiltFile(KESTAL_TEST_STUB), dir, STUB_DLL_NAME);
    // A worker beside the test program must not be picked up: the stub
    // loads its worker by full path, never by bare name.
    std::string decoy = BuiltFile(WORKER_DLL_NAME);
    ASSERT_TRUE(CopyFileA(BuiltFile("worker/tdshlex1.dll").c_str(), decoy.c_str(), FALSE));
    LoadedStub stub = LoadStub(dir + STUB_DLL_NAME);
    ASSERT_TRUE(stub.Module && stub.GetClassObject && stub.CanUnloadNow);
    void* object = &object;
    EXPECT_EQ(stub.GetClassObject(WorkerTestClass, UnknownInterface, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, (void*)NULL);
    // Without a worker nothing keeps the stub: a host may unload it.
    EXPECT_EQ(stub.CanUnloadNow(), S_OK);
    EXPECT_EQ(stub.CanUnloadNow(), S_OK);
    EXPECT_EQ(GetModuleHandleA(decoy.c_str()), (HMODULE)NULL);
    // A worker that appears later (installed while a host held the stub)
    // is taken at the next request; the missing one was not remembered.
    PlaceFile(BuiltFile("worker/tdshlex1.dll"), dir, WORKER_DLL_NAME);
    std::string workerPath = dir + WORKER_DLL_NAME;
    object = NULL;
    EXPECT_EQ(stub.GetClassObject(WorkerTestClass, UnknownInterface, &object), S_OK);
    HMODULE worker = GetModuleHandleA(workerPath.c_str());
    ASSERT_TRUE(worker);
    EXPECT_EQ(object, ((MarkerProc)(void*)GetProcAddress(worker, "WorkerMarker"))());
    EXPECT_EQ(stub.CanUnloadNow(), S_OK);
    EXPECT_EQ(GetModuleHandleA(workerPath.c_str()), (HMODULE)NULL);
    FreeLibrary(stub.Module);
    DeleteFileA(decoy.c_str());
    RemoveInstallDir(dir);
}

// The stub registered as the in-process server of the worker's class, the
// way Explorer meets it: COM's delayed unloading asks twice, the delay
// apart, and frees the stub only when both answers are S_OK.
static void RegisterServer(const std::string& server, bool add)
{
    static const char key[] = "CLSID\\{5e1f0c11-2b47-4c9e-9a0d-6f3e2d1c0b9a}";
    if (!add) {
        RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string(key) + "\\InprocServer32").c_str());
        RegDeleteKeyA(HKEY_CLASSES_ROOT, key);
        return;
    }
    HKEY inproc;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, (std::string(key) + "\\InprocServer32").c_str(),
                            &inproc), ERROR_SUCCESS);
    RegSetValueExA(inproc, NULL, 0, REG_SZ, (const BYTE*)server.c_str(), (DWORD)server.size() + 1);
    RegSetValueExA(inproc, "ThreadingModel", 0, REG_SZ, (const BYTE*)"Apartment", 10);
    RegCloseKey(inproc);
}

// COM's entry points, taken from ole32.dll at run time: the test programs,
// like the product, import system DLLs of the fixed set only.
struct ComLibrary {
    HMODULE Module;
    HRESULT(WINAPI* Initialize)(LPVOID);
    void(WINAPI* Uninitialize)(void);
    HRESULT(WINAPI* GetClassObject)(REFCLSID, DWORD, COSERVERINFO*, REFIID, LPVOID*);
    void(WINAPI* FreeUnusedLibrariesEx)(DWORD, DWORD);
};

static bool LoadCom(ComLibrary* com)
{
    com->Module = LoadLibraryA("ole32.dll");
    if (!com->Module)
        return false;
    com->Initialize = (HRESULT(WINAPI*)(LPVOID))(void*)GetProcAddress(com->Module, "CoInitialize");
    com->Uninitialize = (void(WINAPI*)(void))(void*)GetProcAddress(com->Module, "CoUninitialize");
    com->GetClassObject = (HRESULT(WINAPI*)(REFCLSID, DWORD, COSERVERINFO*, REFIID, LPVOID*))(
        void*)GetProcAddress(com->Module, "CoGetClassObject");
    com->FreeUnusedLibrariesEx = (void(WINAPI*)(DWORD, DWORD))(void*)GetProcAddress(
        com->Module, "CoFreeUnusedLibrariesEx");
    return com->Initialize && com->Uninitialize && com->GetClassObject &&
           com->FreeUnusedLibrariesEx;
}

TEST(StubDll, DelayedUnloadOfTheHostFreesIt)
{
    ComLibrary com;
    ASSERT_TRUE(LoadCom(&com));
    std::string dir = MakeInstallDir("StubDllDelayedUnload");
    PlaceFile(BuiltFile(KESTAL_TEST_STUB), dir, STUB_DLL_NAME);
    PlaceFile(BuiltFile("worker/tdshlex1.dll"), dir, WORKER_DLL_NAME);
    std::string stubPath = dir + STUB_DLL_NAME, workerPath = dir + WORKER_DLL_NAME;
    RegisterServer(stubPath, true);
    ASSERT_TRUE(SUCCEEDED(com.Initialize(NULL)));
    struct {
        const char* Title;
        HRESULT WorkerAnswer;
        bool Freed;
    } cases[] = {
        {"the worker may go", S_OK, true},
        {"the worker is busy", S_FALSE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        void* object = NULL;
        ASSERT_EQ(com.GetClassObject(WorkerTestClass, CLSCTX_INPROC_SERVER, NULL, UnknownInterface,
                                     &object), S_OK);
        HMODULE worker = GetModuleHandleA(workerPath.c_str());
        ASSERT_TRUE(GetModuleHandleA(stubPath.c_str()) && worker) << "COM loaded the stub";
        ((SetUnloadAnswerProc)(void*)GetProcAddress(worker, "WorkerSetUnloadAnswer"))(
            c.WorkerAnswer);
        com.FreeUnusedLibrariesEx(100, 0);  // the first S_OK starts the delay
        Sleep(300);
        com.FreeUnusedLibrariesEx(100, 0);  // the second, after it, unloads
        EXPECT_EQ(GetModuleHandleA(stubPath.c_str()) == NULL, c.Freed);
        EXPECT_EQ(GetModuleHandleA(workerPath.c_str()) == NULL, c.Freed);
    }
    // Once the busy worker may go, the next two questions free both.
    HMODULE worker = GetModuleHandleA(workerPath.c_str());
    ASSERT_TRUE(worker);
    ((SetUnloadAnswerProc)(void*)GetProcAddress(worker, "WorkerSetUnloadAnswer"))(S_OK);
    com.FreeUnusedLibrariesEx(100, 0);
    Sleep(300);
    com.FreeUnusedLibrariesEx(100, 0);
    EXPECT_EQ(GetModuleHandleA(stubPath.c_str()), (HMODULE)NULL);
    EXPECT_EQ(GetModuleHandleA(workerPath.c_str()), (HMODULE)NULL);
    com.Uninitialize();
    FreeLibrary(com.Module);
    RegisterServer(stubPath, false);
    RemoveInstallDir(dir);
}

// Only system DLLs are imported: the stub must load on a bare system.
TEST(StubDll, ImportsSystemDllsOnly)
{
    std::string image = ReadWholeFile(BuiltFile(KESTAL_TEST_STUB));
    ASSERT_GT(image.size(), 0x40u);
    HMODULE module = LoadLibraryExA(BuiltFile(KESTAL_TEST_STUB).c_str(), NULL,
                                    DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_TRUE(module);
    const BYTE* base = (const BYTE*)module;
    const IMAGE_NT_HEADERS* nt =
        (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    for (const IMAGE_IMPORT_DESCRIPTOR* d = (const IMAGE_IMPORT_DESCRIPTOR*)(base + dir.VirtualAddress);
         d->Name; d++) {
        std::string name = (const char*)(base + d->Name);
        for (char& ch : name)
            ch = (char)tolower((unsigned char)ch);
        EXPECT_TRUE(name == "kernel32.dll" || name == "user32.dll" || name == "msvcrt.dll")
            << "imports " << name;
    }
    FreeLibrary(module);
}

// The program that carries the stub (SETUP.EXE when it is built, else this
// test program, which links the same resource object) holds it under the
// type and name that setup looks for, byte for byte.
TEST(StubResource, CarriedAsTdshlextTdShl)
{
    std::string carrier = BuiltFile(KESTAL_TEST_STUB_CARRIER);
    HMODULE module = LoadLibraryExA(carrier.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(module) << carrier;
    HRSRC resource = FindResourceA(module, STUB_RESOURCE_NAME, STUB_RESOURCE_TYPE);
    ASSERT_TRUE(resource) << carrier;
    DWORD size = SizeofResource(module, resource);
    const void* data = LockResource(LoadResource(module, resource));
    std::string built = ReadWholeFile(BuiltFile(KESTAL_TEST_STUB));
    ASSERT_EQ(size, built.size());
    EXPECT_EQ(memcmp(data, built.data(), size), 0);
    FreeLibrary(module);
}
