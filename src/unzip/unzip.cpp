// The engine's front door: the request, the nested-run guard, the buffers,
// the archive and output files, the message box and the single exit point.
//
// Error model: whatever fails shows one box and calls AbortExtraction,
// which jumps straight back to ExtractArchive. No function in between
// cleans up; everything a run holds is recorded in the engine state and
// released at the exit point alone.
#include "engine.h"
#include "msgtext.h"
#include "namescan.h"
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

int Busy;
ExtractRequest* Request;
int TestMode;
char ArchiveName[MAX_PATH];
HFILE ArchiveFile = HFILE_ERROR;
HFILE OutputFile = HFILE_ERROR;
char OutputPath[MAX_PATH];
char OutputFileName[MAX_PATH];
char* CurrentPassword = (char*)DefaultPassword;
jmp_buf EngineExit;
char MessageText[MESSAGE_TEXT_SIZE];
unsigned char* Window;
unsigned char* InputBuffer;
unsigned char* OutputBuffer;
int Decoding;
int PendingExit;

// The code that AbortExtraction carries to the exit point.
static volatile int ExitCode;

// The ArchivePath did not fit ArchiveName; such an archive is not opened.
static int ArchiveNameTooLong;

// The engine's one source of heap memory: the two buffers and the password copy.
static void* AllocateMemory(size_t size)
{
#ifdef _WIN32
    return malloc(size);
#else
    return NativeAllocate(size);  // malloc, with the tests' injected failures
#endif
}

// Leaves the run at once for the exit point in ExtractArchive, carrying code.
[[noreturn]] void AbortExtraction(int code)
{
    ExitCode = code;
    longjmp(EngineExit, 1);
}

// The engine's message box: owned by NotifyWindow, no caption of its own.
void ShowEngineError(const char* text)
{
    MessageBoxA(Request->NotifyWindow, text, NULL, MB_OK | MB_ICONERROR);
}

// Formats message id with the arguments when it has a "%s" and shows it.
static void ShowFailureArgs(UINT id, va_list args)
{
    const char* text = LoadMessageText(id);
    if (strstr(text, "%s")) {
        wvsprintfA(MessageText, text, args);
        text = MessageText;
    }
    ShowEngineError(text);
}

// Shows message id, formatted with the arguments when it has a "%s".
static void ShowFailure(UINT id, ...)
{
    va_list args;
    va_start(args, id);
    ShowFailureArgs(id, args);
    va_end(args);
}

// Shows message id and stops the run with result 2.
[[noreturn]] void FailWithMessage(UINT id, ...)
{
    va_list args;
    va_start(args, id);
    ShowFailureArgs(id, args);
    va_end(args);
    AbortExtraction(RESULT_FAILED);
}

// Stops the run with code: at once, or once the decoder has returned.
void StopRun(int code)
{
    if (!Decoding)
        AbortExtraction(code);
    if (!PendingExit)
        PendingExit = code;
}

// Shows message 1037 with the caller's ArchivePath.
void ShowReadError(void)
{
    ShowFailure(1037, Request->ArchivePath);
}

// A read from the archive came back short: message 1037, result 2.
[[noreturn]] void ReportReadError(void)
{
    ShowReadError();
    AbortExtraction(RESULT_FAILED);
}

// Stops the run with message 1036 unless the whole OutputBuffer was written.
void CheckWrite(UINT written)
{
    if (written == (UINT)HFILE_ERROR || written != (UINT)OutputCount) {
        ShowFailure(1036, OutputPath);
        StopRun(RESULT_FAILED);
    }
}

// Opens ArchiveName and moves to StartOffset, or stops with message 1031.
void OpenArchive(void)
{
    if (!ArchiveNameTooLong)
        ArchiveFile = _lopen(ArchiveName, OF_READ | OF_SHARE_DENY_WRITE);
    if (ArchiveFile == HFILE_ERROR) {
        CharToOemA(ArchiveName, ArchiveName);
        FailWithMessage(1031, ArchiveName);
    }
    ResetArchiveBuffer(0);
    SeekArchive(Request->StartOffset, FILE_BEGIN);
}

// The output path with its last component turned from OEM into ANSI (a
// name that was UTF-8 is ANSI already): the name the file is created
// (and, after a failure, deleted) under.
static void MakeOutputFileName(void)
{
    memcpy(OutputFileName, OutputPath, sizeof OutputFileName);
    char* last = (char*)LastNameSeparator(OutputFileName);
    char* name = last ? last + 1 : OutputFileName;
    if (!MemberNameInAnsi)
        OemToCharA(name, name);
}

// Creates the member's output file, or shows message 1030 and stops the
// run (inside the decoder, once it has returned).
void CreateOutputFile(void)
{
    MakeOutputFileName();
    OutputFile = _lcreat(OutputFileName, 0);
    if (OutputFile == HFILE_ERROR) {
        ShowFailure(1030, OutputPath);
        StopRun(RESULT_FAILED);
    }
}

// Copies the archive path, adding ".ZIP" when it holds no '.' at all.
static void SetArchiveName(void)
{
    const char* path = Request->ArchivePath ? Request->ArchivePath : "";
    size_t length = strlen(path);
    int addSuffix = strchr(path, '.') == NULL;
    ArchiveNameTooLong = length + (addSuffix ? 4 : 0) >= sizeof ArchiveName;
    if (ArchiveNameTooLong)
        length = sizeof ArchiveName - 1;
    memcpy(ArchiveName, path, length);
    ArchiveName[length] = 0;
    if (addSuffix && !ArchiveNameTooLong)
        strcat(ArchiveName, ".ZIP");
}

// Gets the window and the two buffers; stops with 1035 when one is missing.
static void AllocateBuffers(void)
{
    Window = NULL;
    InputBuffer = NULL;
    OutputBuffer = NULL;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, WINDOW_ALLOC);
    if (memory) {
        Window = (unsigned char*)GlobalLock(memory);
        if (!Window)
            GlobalFree(memory);  // nothing recorded would find it again
    }
    if (Window) {
        InputBuffer = (unsigned char*)AllocateMemory(IO_BUFFER_ALLOC);
        OutputBuffer = (unsigned char*)AllocateMemory(IO_BUFFER_ALLOC);
    }
    if (!Window || !InputBuffer || !OutputBuffer)
        FailWithMessage(1035);
}

// Puts the request's password in force, as a private copy that outlives
// the run. The copy it replaces is released, except the built-in default.
static void TakePassword(void)
{
    if (!Request->HasPassword)
        return;
    const char* password = Request->Password ? Request->Password : "";
    if (CurrentPassword != DefaultPassword)
        free(CurrentPassword);
    CurrentPassword = (char*)AllocateMemory(strlen(password) + 1);
    if (!CurrentPassword)
        FailWithMessage(1035);
    strcpy(CurrentPassword, password);
}

// The run itself, from the password to the end record.
static void ProcessArchive(void)
{
    TakePassword();
    OpenArchive();
    WalkArchive();
    _lclose(ArchiveFile);
    ArchiveFile = HFILE_ERROR;
}

// Releases whatever the run still holds; the same after success and after
// an exit, so the unfinished member's file is deleted here and only here.
static void ReleaseRun(void)
{
    if (ArchiveFile != HFILE_ERROR) {
        _lclose(ArchiveFile);
        ArchiveFile = HFILE_ERROR;
    }
    if (OutputFile != HFILE_ERROR) {
        _lclose(OutputFile);
        OutputFile = HFILE_ERROR;
        DeleteFileA(OutputFileName);
    }
    if (Window) {
        HGLOBAL memory = GlobalHandle(Window);
        GlobalUnlock(memory);
        GlobalFree(memory);
        Window = NULL;
    }
    free(InputBuffer);
    InputBuffer = NULL;
    free(OutputBuffer);
    OutputBuffer = NULL;
}

// Runs one request: 0 when a run is already in progress, otherwise 1.
int ExtractArchive(ExtractRequest* request)
{
    if (Busy)
        return 0;
    Busy = 1;
    Request = request;
    ArchiveFile = HFILE_ERROR;
    OutputFile = HFILE_ERROR;
    Window = NULL;
    InputBuffer = NULL;
    OutputBuffer = NULL;
    Decoding = 0;
    PendingExit = 0;
    TestMode = request->OutputFolder == NULL;
    SetArchiveName();
    ResetProgress();
    if (setjmp(EngineExit) == 0) {
        AllocateBuffers();
        ProcessArchive();
    } else {
        Request->Result = ExitCode;
    }
    ReleaseRun();
    Busy = 0;
    return 1;
}
