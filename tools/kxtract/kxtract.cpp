// kxtract: runs the extraction engine on an archive from the command line,
// so that vendors can check an archive before they ship it, and tests,
// benchmarks and the fuzzer can drive the very engine that setup uses.
//
//   kxtract [options] ARCHIVE [FOLDER]
//
// The engine's message boxes become lines on standard error, its progress
// messages a bar on a terminal. Exit status: 0 when Result is 0, 2 after a
// reported failure, 99 after a cancel (Ctrl-C), 1 for a usage error.
#include "win32.h"
#include "hexpassword.h"
#include "progress.h"
#include "setupstate.h"
#include "unzip.h"
#include <ctype.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include "consolebox.h"
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include "ansipath.h"
#include <unistd.h>
#endif

static const char Usage[] =
    "usage: kxtract [-t] [-c | -n] [-k] [-e] [-q] [-p TEXT | -x HEX] [-s OFFSET] [-i NAME]... "
    "ARCHIVE [FOLDER]\n";

enum { ExitUsage = 1, ExitFailed = 2, ExitCancelled = 99 };

// What the command line asks for.
struct Options {
    int TestMode;
    int CrcCheck;
    int KeepPaths;
    int SkipEmpty;
    int Quiet;
    int HasPassword;
    char* Password;       // from -p or decoded from -x; owned
    LONG StartOffset;
    IncludeEntry* IncludeList;
    const char* Archive;  // as given, for the host's own calls
    const char* Folder;
    char* EngineArchive;  // the paths as the engine takes them; owned
    char* EngineFolder;
};

// Progress bar state: the archive's size stands for 100 %.
static long long ArchiveSize;
static int ShowBar;
static char MemberName[64];  // as shown: control bytes escaped
static int BarShown;

// Whether a byte would act on a terminal instead of being shown: the C0
// controls (carriage return, escape, ...) and DEL; natively also the bytes
// 0x80 to 0x9F, which a Unix terminal may take as C1 controls (CSI is
// 0x9B), raw or as the second byte of their UTF-8 form. The Windows console
// shows those bytes as characters of its code page.
static int IsControlByte(unsigned char c)
{
#ifdef _WIN32
    return c < 0x20 || c == 0x7F;
#else
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
#endif
}

// Names come from the archive, so a name could move the cursor, clear the
// line or hide what follows: each control byte is shown as \xHH. Writes
// the shown form of c into shown (at most 4 characters and a terminator)
// and gives its length.
static size_t EscapeByte(unsigned char c, char shown[5])
{
    if (IsControlByte(c))
        return (size_t)snprintf(shown, 5, "\\x%02x", c);
    shown[0] = (char)c;
    shown[1] = 0;
    return 1;
}

// Copies text into shown (size bytes, never a cut escape), escaped.
static void EscapeControls(const char* text, char* shown, size_t size)
{
    size_t used = 0;
    for (; *text; text++) {
        char one[5];
        size_t width = EscapeByte((unsigned char)*text, one);
        if (used + width >= size)
            break;
        memcpy(shown + used, one, width);
        used += width;
    }
    shown[used] = 0;
}

// Writes text to the stream with its control bytes escaped.
static void PutEscaped(const char* text, FILE* stream)
{
    for (; *text; text++) {
        char one[5];
        EscapeByte((unsigned char)*text, one);
        fputs(one, stream);
    }
}

// Draws the bar for units of 10,240 bytes read.
static void DrawBar(unsigned long units)
{
    double fraction = ArchiveSize > 0 ? (double)units * 10240.0 / (double)ArchiveSize : 1.0;
    if (fraction > 1.0)
        fraction = 1.0;
    int filled = (int)(fraction * 30.0 + 0.5);
    char bar[31];
    for (int i = 0; i < 30; i++)
        bar[i] = i < filled ? '#' : '.';
    bar[30] = 0;
    fprintf(stderr, "\r[%s] %3d%%  %-40.40s", bar, (int)(fraction * 100.0 + 0.5), MemberName);
    fflush(stderr);
    BarShown = 1;
}

// Ends the bar's line before any other output.
static void EndBar(void)
{
    if (BarShown)
        fputc('\n', stderr);
    BarShown = 0;
}

// The NotifyWindow's procedure: the engine's progress messages.
static LRESULT CALLBACK NotifyProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == PROGRESS_SETTEXT) {
        const char* name = lParam ? (const char*)lParam : "";
        EscapeControls(name, MemberName, sizeof MemberName);
        return 0;
    }
    if (message == PROGRESS_REPORT) {
        if (ShowBar)
            DrawBar((unsigned long)wParam);
        return 0;  // a cancel comes through CancelRequested
    }
#ifdef _WIN32
    return DefWindowProcA(window, message, wParam, lParam);
#else
    (void)window;
    return 0;
#endif
}

// Prints one engine message. The engine's texts hold no control bytes of
// their own; those of the names in them are escaped.
static void PrintEngineMessage(const char* text)
{
    EndBar();
    fputs("kxtract: ", stderr);
    PutEscaped(text, stderr);
    fputc('\n', stderr);
}

#ifdef _WIN32
// Ctrl-C and Ctrl-Break ask the engine to cancel.
static BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        CancelRequested = 1;
        return TRUE;
    }
    return FALSE;
}

// The NotifyWindow that receives the engine's progress messages.
static HWND CreateNotifyWindow(void)
{
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = NotifyProcedure;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "KxtractNotify";
    RegisterClassA(&windowClass);
    StartConsoleBoxes(PrintEngineMessage);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    return CreateWindowA("KxtractNotify", "kxtract", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                         GetModuleHandleA(NULL), NULL);
}

// Ends the NotifyWindow and the box handling.
static void DestroyNotifyWindow(HWND window)
{
    DestroyWindow(window);
    StopConsoleBoxes();
}
#else
// Ctrl-C asks the engine to cancel at its next report.
static void OnInterrupt(int)
{
    CancelRequested = 1;
}

// The engine's message boxes become lines on standard error.
static int PrintBox(HWND, LPCSTR text, LPCSTR, UINT)
{
    PrintEngineMessage(text ? text : "");
    return IDOK;
}

// The NotifyWindow that receives the engine's progress messages.
static HWND CreateNotifyWindow(void)
{
    NativeSetMessageBoxHook(PrintBox);
    signal(SIGINT, OnInterrupt);
    return NativeCreateWindow(NotifyProcedure);
}

// Ends the NotifyWindow and the box handling.
static void DestroyNotifyWindow(HWND window)
{
    NativeDestroyWindow(window);
    NativeSetMessageBoxHook(NULL);
}
#endif

// A heap copy of a text.
static char* CopyText(const char* text)
{
    size_t length = strlen(text);
    char* copy = (char*)malloc(length + 1);
    if (copy)
        memcpy(copy, text, length + 1);
    return copy;
}

// Appends a name to the include list, keeping the command line's order.
static int AddIncludeEntry(Options* options, const char* name)
{
    size_t length = strlen(name);
    IncludeEntry* entry = (IncludeEntry*)calloc(1, sizeof(IncludeEntry) + length);
    if (!entry)
        return 0;
    memcpy(entry->EntryName, name, length + 1);
    IncludeEntry** link = &options->IncludeList;
    while (*link)
        link = &(*link)->NextEntry;
    *link = entry;
    return 1;
}

// Releases what the command line allocated.
static void FreeOptions(Options* options)
{
    free(options->Password);
    free(options->EngineArchive);
    free(options->EngineFolder);
    while (options->IncludeList) {
        IncludeEntry* next = options->IncludeList->NextEntry;
        free(options->IncludeList);
        options->IncludeList = next;
    }
}

// Parses an offset into the archive, decimal or 0x hex: digits only (no
// sign, no blanks, no leading-zero octal), at most the engine's 32-bit
// signed StartOffset. A negative one would be taken as 0 by the seek.
static int ParseOffset(const char* text, LONG* offset)
{
    int hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    if (!*digits)
        return 0;
    for (const char* p = digits; *p; p++)
        if (hex ? !isxdigit((unsigned char)*p) : !isdigit((unsigned char)*p))
            return 0;
    errno = 0;
    char* end;
    unsigned long long value = strtoull(digits, &end, hex ? 16 : 10);
    if (errno || *end || value > 2147483647ULL)
        return 0;
    *offset = (LONG)value;
    return 1;
}

// Reads the command line; 0 on a usage error.
static int ParseArguments(int argc, char** argv, Options* options)
{
    int positional = 0;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (arg[0] == '-' && arg[1] && !arg[2]) {
            const char* value = NULL;
            if (strchr("pxsi", arg[1])) {
                if (++i >= argc)
                    return 0;
                value = argv[i];
            }
            switch (arg[1]) {
            case 't': options->TestMode = 1; break;
            // A checker checks: CRC-32 checking is on unless -n turns it
            // off; -c, which asked for it, is still taken.
            case 'c': options->CrcCheck = 1; break;
            case 'n': options->CrcCheck = 0; break;
            case 'k': options->KeepPaths = 1; break;
            case 'e': options->SkipEmpty = 1; break;
            case 'q': options->Quiet = 1; break;
            case 'p':
            case 'x':
                if (options->HasPassword)
                    return 0;
                options->Password = arg[1] == 'p' ? CopyText(value) : DecodeHexPassword(value);
                if (!options->Password)
                    return 0;
                options->HasPassword = 1;
                break;
            case 's':
                if (!ParseOffset(value, &options->StartOffset))
                    return 0;
                break;
            case 'i':
                if (!AddIncludeEntry(options, value))
                    return 0;
                break;
            default:
                return 0;
            }
        } else if (positional == 0) {
            options->Archive = arg;
            positional++;
        } else if (positional == 1) {
            options->Folder = arg;
            positional++;
        } else {
            return 0;
        }
    }
    if (!options->Archive)
        return 0;
    return options->TestMode ? options->Folder == NULL : options->Folder != NULL;
}

// A path as the engine takes it, into a heap copy; null (reported) when it
// cannot be. Windows gives a console program ANSI paths already; natively
// the command line is UTF-8 and the stand-in takes ANSI.
static char* EnginePath(const char* path)
{
    char* converted = (char*)malloc(strlen(path) + 1);
    if (!converted) {
        fputs("kxtract: not enough memory for the command line\n", stderr);
        return NULL;
    }
#ifdef _WIN32
    strcpy(converted, path);
#else
    AnsiPathResult result = Utf8PathToAnsi(path, converted);
    if (result != AnsiPathConverted) {
        fputs("kxtract: the path ", stderr);
        PutEscaped(path, stderr);
        fprintf(stderr, " %s\n", AnsiPathProblem(result));
        free(converted);
        return NULL;
    }
#endif
    return converted;
}

// The archive, the folder and the -i names as the engine takes them; 0
// when one fails. A name flagged UTF-8 is matched in its ANSI form, so a
// -i name typed in UTF-8 is converted as the paths are.
static int MakeEnginePaths(Options* options)
{
    options->EngineArchive = EnginePath(options->Archive);
    if (!options->EngineArchive)
        return 0;
    if (options->Folder) {
        options->EngineFolder = EnginePath(options->Folder);
        if (!options->EngineFolder)
            return 0;
    }
#ifndef _WIN32
    for (IncludeEntry* entry = options->IncludeList; entry; entry = entry->NextEntry) {
        char* name = EnginePath(entry->EntryName);
        if (!name)
            return 0;
        strcpy(entry->EntryName, name);  // ANSI never takes more bytes
        free(name);
    }
#endif
    return 1;
}

// The archive's size for the bar, or 0 when it cannot be read.
static long long MeasureArchive(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return 0;
    // 64-bit positions: an archive of 2 GB or more has a size too.
#ifdef _WIN32
    long long size = _fseeki64(file, 0, SEEK_END) == 0 ? _ftelli64(file) : 0;
#else
    long long size = fseeko(file, 0, SEEK_END) == 0 ? (long long)ftello(file) : 0;
#endif
    fclose(file);
    return size > 0 ? size : 0;
}

// Parses the command line, runs the engine and maps Result to the exit status.
int main(int argc, char** argv)
{
    Options options;
    memset(&options, 0, sizeof options);
    options.CrcCheck = 1;
    if (!ParseArguments(argc, argv, &options)) {
        fputs(Usage, stderr);
        FreeOptions(&options);
        return ExitUsage;
    }
    if (!MakeEnginePaths(&options)) {
        FreeOptions(&options);
        return ExitFailed;
    }
    ShowBar = !options.Quiet && isatty(fileno(stderr));
    ArchiveSize = ShowBar ? MeasureArchive(options.Archive) : 0;

    ExtractRequest request;
    memset(&request, 0, sizeof request);
    request.CrcCheck = (unsigned short)options.CrcCheck;
    request.ArchivePath = options.EngineArchive;
    request.OutputFolder = options.TestMode ? NULL : options.EngineFolder;
    request.IncludeList = options.IncludeList;
    request.KeepPaths = options.KeepPaths;
    request.StartOffset = options.StartOffset;
    request.SkipEmpty = options.SkipEmpty;
    request.HasPassword = options.HasPassword;
    request.Password = options.Password;
    request.NotifyWindow = CreateNotifyWindow();

    ExtractArchive(&request);
    if (ShowBar && request.Result == 0)
        DrawBar((unsigned long)(ArchiveSize / 10240 + 1));
    EndBar();
    DestroyNotifyWindow(request.NotifyWindow);
    FreeOptions(&options);
    if (request.Result == 0)
        return 0;
    return request.Result == 99 ? ExitCancelled : ExitFailed;
}
