/* The shell-extension stub, TDSHLSTB.DLL: the small in-process COM server
 * that Explorer loads. It does no work of its own and passes both COM
 * entry points on to the worker, tdshlex1.dll, loaded from the stub's own
 * folder by full path (never by bare name, which would search the
 * process's folders). Without a worker it fails the way a server without
 * the requested class does, so Explorer simply shows no extension, and it
 * lets itself be unloaded whenever no worker is loaded.
 * Keeping the stub this small lets setup replace the worker while the
 * stub's version stays put, and lets it tell from the stub's version
 * alone whether the installed stub must be rewritten. */
#include <windows.h>

#define WORKER_NAME "tdshlex1.dll"

typedef HRESULT(STDAPICALLTYPE* GetClassObjectProc)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDAPICALLTYPE* CanUnloadNowProc)(void);

static HINSTANCE StubModule;
static CRITICAL_SECTION WorkerLock;
static HMODULE Worker;

/* Records the module handle and sets up the lock of the worker handle. */
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        StubModule = instance;
        DisableThreadLibraryCalls(instance);
        InitializeCriticalSection(&WorkerLock);
    } else if (reason == DLL_PROCESS_DETACH) {
        DeleteCriticalSection(&WorkerLock);
    }
    return TRUE;
}

/* The worker's full path: the stub's own folder and the worker's name.
 * FALSE when the stub's path is cut short or the name would not fit. */
static BOOL FormWorkerPath(char* path, DWORD size)
{
    DWORD length = GetModuleFileNameA(StubModule, path, size);
    if (length == 0 || length >= size)
        return FALSE;
    while (length > 0 && path[length - 1] != '\\' && path[length - 1] != '/')
        length--;
    if (length == 0 || length + sizeof WORKER_NAME > size)
        return FALSE;
    lstrcpyA(path + length, WORKER_NAME);
    return TRUE;
}

/* The worker, loaded on first use; NULL when it is missing. Call with
 * WorkerLock held. */
static HMODULE LoadWorker(void)
{
    char path[MAX_PATH];
    if (!Worker && FormWorkerPath(path, sizeof path))
        Worker = LoadLibraryA(path);
    return Worker;
}

/* Passes the class request on to the worker. */
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    HRESULT result = CLASS_E_CLASSNOTAVAILABLE;
    if (object)
        *object = NULL;
    EnterCriticalSection(&WorkerLock);
    HMODULE worker = LoadWorker();
    GetClassObjectProc forward =
        worker ? (GetClassObjectProc)(void*)GetProcAddress(worker, "DllGetClassObject") : NULL;
    if (forward)
        result = forward(clsid, iid, object);
    LeaveCriticalSection(&WorkerLock);
    return result;
}

/* The stub itself holds no objects: with no worker loaded (none used yet,
 * the worker already let go, or no worker at all) it may go at once. With
 * a worker loaded the worker decides; when it may go, the stub lets it go
 * first, so that no process keeps the worker loaded after the stub itself
 * is unloaded. COM's delayed unloading frees the stub only after a second
 * S_OK, so that answer must hold once the worker is gone. */
STDAPI DllCanUnloadNow(void)
{
    HRESULT result = S_OK;
    EnterCriticalSection(&WorkerLock);
    if (Worker) {
        CanUnloadNowProc forward =
            (CanUnloadNowProc)(void*)GetProcAddress(Worker, "DllCanUnloadNow");
        if (forward && forward() == S_OK) {
            FreeLibrary(Worker);
            Worker = NULL;
        } else {
            result = S_FALSE;
        }
    }
    LeaveCriticalSection(&WorkerLock);
    return result;
}
