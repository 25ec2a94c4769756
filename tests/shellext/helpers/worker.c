/* Test worker "tdshlex1.dll": stands in for the product's shell-extension
 * worker behind the stub. It serves one made-up class with a marker
 * object, counts the requests that reach it, and lets the test decide what
 * DllCanUnloadNow answers. */
#include <windows.h>

/* {5e1f0c11-2b47-4c9e-9a0d-6f3e2d1c0b9a}: the one class it serves. */
static const GUID WorkerTestClass = {
    0x5e1f0c11, 0x2b47, 0x4c9e, {0x9a, 0x0d, 0x6f, 0x3e, 0x2d, 0x1c, 0x0b, 0x9a}};

static int Marker;
static LONG Requests;
static HRESULT UnloadAnswer = S_OK;

/* The class request that the stub passes on. */
HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    (void)iid;
    InterlockedIncrement(&Requests);
    if (!IsEqualGUID(clsid, &WorkerTestClass)) {
        *object = NULL;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    *object = &Marker;
    return S_OK;
}

/* What the test told it to answer. */
HRESULT STDAPICALLTYPE DllCanUnloadNow(void)
{
    return UnloadAnswer;
}

/* Test controls: the unload answer, the request count, the marker. */
void WINAPI WorkerSetUnloadAnswer(HRESULT answer)
{
    UnloadAnswer = answer;
}

LONG WINAPI WorkerRequestCount(void)
{
    return Requests;
}

void* WINAPI WorkerMarker(void)
{
    return &Marker;
}
