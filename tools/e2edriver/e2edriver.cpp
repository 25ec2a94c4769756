// The end-to-end driver: plays the user of SETUP.EXE from another process,
// as a person at the screen would. It starts SETUP.EXE from a distribution
// folder, follows its windows, carries out a scenario script step by step,
// records every welcome dialog, progress dialog and message box it sees
// (texts, captions, styles) and reports how setup ended.
//
//   e2edriver [options] SETUP_EXE [STEP...]
//     -a TEXT   command-line tail for SETUP.EXE
//     -2 PATH   the SETUP.EXE that second:WHEN steps start (default: the
//               same one), such as a copy of the distribution elsewhere
//     -m DIR    folder for the screenshot markers of "shot" steps
//     -o FILE   write the report to FILE as well as to standard output
//     -e NAME   signal the event NAME once setup has ended
//     -h NAME   hold setup at its hand-off (when it destroys its progress
//               dialog) until the event NAME is signalled, 10 s at most:
//               two drivers with each other's -e and -h names keep the
//               setup that installs running until the other one has ended
//     -r        report how long setup ran ("ran N ms, ticks START to END",
//               before "exit")
//     -t SECS   give up after SECS seconds (default 60)
//   Steps, carried out in order:
//     type:FOLDER     put FOLDER into the welcome dialog's folder field
//     typew:FOLDER    the same as Unicode (WM_SETTEXT sent as a Unicode
//                     message, as SetWindowTextW does), FOLDER taken from
//                     the wide command line, so that characters outside
//                     the ANSI code page reach the field as they are
//     press:ok        press OK (or press:cancel) in the welcome dialog;
//                     press:ok,cancel (any list) queues the presses at once,
//                     setup standing still, so that the later ones arrive
//                     while the first one's handler runs
//     box:ANSWER      answer the next message box: ok, cancel, yes, no, retry
//     close:CLASS     while setup shows a message box, close the top-level
//                     window of that class (another program)
//     cancel:STATUS   press Cancel in the progress dialog once its status line
//                     shows STATUS (any status when STATUS is empty); the
//                     report says when the button was disabled
//     hold:STATUS     hold setup (through the probe) at the moment it sets the
//                     progress dialog's status line to STATUS, before it goes
//                     on with that file; the next steps run while it is held
//     go              let setup go on from a hold
//     lock:PATH       open the file PATH and keep it open until setup has
//                     ended, sharing it for reading only, as a virus scanner
//                     holds a file that was just written
//     shot:welcome    hold setup still while a screenshot is taken: setup's
//     shot:progress   thread is suspended, DIR\NAME.ready is made (holding the
//                     window's left, top, width and height), and the driver
//                     waits for DIR\NAME.done. The progress shot is taken
//                     when the meter first reaches half its range: the
//                     probe holds setup there.
//     second:WHEN     start a second SETUP.EXE (same path and tail) at a
//                     moment of this one, follow it to its end (10 s at
//                     most) and report how it ended, whether it showed a
//                     window and whether it ended within a second:
//       welcome         once the welcome dialog waits for input, with
//                       another window in front; reports which is in front
//                       afterwards
//       iconic          the same with the welcome dialog minimized first;
//                       reports whether it was restored
//       box             once a box is up (owned by either dialog or by
//                       none): the same, the box must be in front
//       status:TEXT     once the progress dialog's status line shows TEXT
//                       (empty: before the first member, while the text
//                       files are copied)
//       file:PATH       once the file PATH exists
//       handoff         when setup destroys its progress dialog before it
//                       hands over (the probe holds setup there)
//                     Setup is held still while the second one runs, except
//                     at the welcome dialog, which must come to the front.
//
// Report lines: "welcome", "progress", "box", "answer", "type", "press",
// "close", "cancel", "shot", "second", "hold", "go", "lock", "unexpected",
// "ran", "exit";
// texts are quoted with \n, \r, \t and \" escaped. A box that no step answers is recorded as
// unexpected and answered with its safe button (Cancel, No or OK).
// Exit status: 0 when setup ended, every step was used and no box was
// unexpected; 1 otherwise; 2 for a usage error.
#include <windows.h>
#include "boxstyle.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "boxprobe.h"
#include "dialog.h"
#include "meter.h"

enum StepKind {
    StepType, StepTypeWide, StepPress, StepBox, StepClose, StepCancel, StepShot, StepSecond,
    StepHold, StepGo, StepLock
};

struct Step {
    StepKind Kind;
    std::string Arg;
    std::wstring Wide;  // typew: the argument from the wide command line
};

// The program's arguments as Unicode, as the C runtime splits them.
struct WideStartInfo {
    int NewMode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int wildcards,
                              WideStartInfo* info);

// The wide form of argument index, or an empty text.
static std::wstring WideArgument(int index)
{
    int argc = 0;
    wchar_t** argv = NULL;
    wchar_t** env = NULL;
    WideStartInfo info = { 0 };
    if (__wgetmainargs(&argc, &argv, &env, 0, &info) < 0 || index >= argc)
        return L"";
    return argv[index];
}

// A wide text in UTF-8, for the report.
static std::string Utf8(const std::wstring& text)
{
    char buffer[4096];
    if (!WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer, sizeof buffer, NULL, NULL))
        return "";
    return buffer;
}

enum WindowKind { WindowOther, WindowWelcome, WindowProgress, WindowBox };

static std::vector<Step> Steps;
static size_t NextStep;
static std::string SetupPath;
static std::wstring SetupPathWide;  // SetupPath from the wide command line
static std::string SecondPath;  // -2: the second setup's path; empty: SetupPath
static std::string SetupArgs;
static std::string MarkerDir;
static FILE* ReportFile;
static DWORD TimeLimit = 60000;
static bool ReportRunTime;

static PROCESS_INFORMATION Setup;
static std::vector<HWND> SeenWindows;   // each window is reported once
static std::vector<HWND> PendingBoxes;  // reported, not answered yet
static DWORD PendingSince;              // tick count when the oldest box came up
static int UnexpectedBoxes;
static HHOOK ProbeHook, ProbeMessageHook, ProbeCallHook;
static HANDLE ProbeArm, ProbeHeld, ProbeResume;  // the progress shot's events
static UINT ProbeRequest;  // the registered message that asks the probe
// The probe's hand-off hold; the arm event stays open for the probe to find.
static HANDLE HandOffArm, HandOffHeld, HandOffResume;
static HANDLE EndedEvent;       // -e: signalled when setup has ended
static HANDLE HoldUntilEvent;   // -h: the hand-off waits for it
static DWORD HandOffHeldSince;  // tick count when the -h hold began; 0 before
static bool HandOffReleased;    // the -h hold is over
// The status hold of hold: steps; the arm event stays open for the probe.
static HANDLE StatusArm, StatusHeld, StatusResume;
static bool HeldAtStatus;            // a hold: step holds setup until go
static std::vector<HANDLE> Locks;    // files that lock: steps keep open

// One line of the report, to standard output and the report file.
static void Report(const std::string& line)
{
    printf("%s\n", line.c_str());
    fflush(stdout);
    if (ReportFile) {
        fprintf(ReportFile, "%s\n", line.c_str());
        fflush(ReportFile);
    }
}

// A text in quotes, with the characters that would break a line escaped.
static std::string Quote(const char* text)
{
    std::string quoted = "\"";
    for (const char* p = text; *p; p++) {
        switch (*p) {
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        case '"': quoted += "\\\""; break;
        default: quoted += *p;
        }
    }
    return quoted + "\"";
}

// A window's text as the server keeps it: no message to setup's thread.
static std::string WindowText(HWND window)
{
    char text[2048];
    text[0] = 0;
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// The window class name, empty when the window has gone.
static std::string ClassOf(HWND window)
{
    char name[64];
    name[0] = 0;
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Setup's two dialogs carry the folder field or the meter; a
// message box carries its text in item 0xFFFF.
static WindowKind KindOf(HWND window)
{
    if (lstrcmpiA(ClassOf(window).c_str(), "#32770") != 0)
        return WindowOther;
    if (GetDlgItem(window, IDC_FOLDER))
        return WindowWelcome;
    HWND meter = GetDlgItem(window, IDC_METER);
    if (meter && lstrcmpiA(ClassOf(meter).c_str(), "Meter") == 0)
        return WindowProgress;
    if (GetDlgItem(window, 0xFFFF))
        return WindowBox;
    return WindowOther;
}

// Whether the list holds the window.
static bool Contains(const std::vector<HWND>& list, HWND window)
{
    for (HWND item : list)
        if (item == window)
            return true;
    return false;
}

// Takes the window out of the list, if it is there.
static void Remove(std::vector<HWND>& list, HWND window)
{
    for (size_t i = 0; i < list.size(); i++)
        if (list[i] == window) {
            list.erase(list.begin() + i);
            return;
        }
}

struct WindowSearch {
    WindowKind Kind;
    HWND Found;
    bool Hidden;  // a window that is not (yet) visible counts too
};

// EnumWindows step of FindSetupWindow: the first match ends the search.
static BOOL CALLBACK FindSetupWindowProc(HWND window, LPARAM lParam)
{
    WindowSearch* search = (WindowSearch*)lParam;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != Setup.dwProcessId || (!search->Hidden && !IsWindowVisible(window)) ||
        KindOf(window) != search->Kind)
        return TRUE;
    search->Found = window;
    return FALSE;
}

// The visible top-level window of that kind that belongs to setup; with
// hidden set, also one that is not visible.
static HWND FindSetupWindow(WindowKind kind, bool hidden = false)
{
    WindowSearch search = { kind, NULL, hidden };
    EnumWindows(FindSetupWindowProc, (LPARAM)&search);
    return search.Found;
}

// The buttons are read here; the icon and MB_TASKMODAL come from the probe
// inside setup, when it could be installed.
static UINT ReadBoxStyle(HWND box, bool* probed)
{
    UINT style = ReadBoxButtons(box);
    UINT fromProbe = (UINT)(ULONG_PTR)GetPropA(box, BOXPROBE_PROPERTY);
    *probed = (fromProbe & BOXPROBE_VALID) != 0;
    return style | (fromProbe & ~BOXPROBE_VALID);
}

// A style in its Win32 names, as the report shows it ("MB_OK|MB_ICONERROR").
static const char* StyleName(UINT style)
{
    static char name[128];
    static const char* buttons[] = { "MB_OK", "MB_OKCANCEL", "MB_ABORTRETRYIGNORE",
                                     "MB_YESNOCANCEL", "MB_YESNO", "MB_RETRYCANCEL" };
    UINT button = style & 0x0F;
    lstrcpynA(name, button < 6 ? buttons[button] : "MB_?", sizeof name);
    switch (style & 0xF0) {
    case MB_ICONHAND: lstrcatA(name, "|MB_ICONERROR"); break;
    case MB_ICONQUESTION: lstrcatA(name, "|MB_ICONQUESTION"); break;
    case MB_ICONEXCLAMATION: lstrcatA(name, "|MB_ICONEXCLAMATION"); break;
    case MB_ICONASTERISK: lstrcatA(name, "|MB_ICONINFORMATION"); break;
    }
    if (style & MB_TASKMODAL)
        lstrcatA(name, "|MB_TASKMODAL");
    return name;
}

// A box is reported once the probe has answered the request for it, or
// after half a second without an answer.
static bool ReportBox(HWND box)
{
    static HWND waiting;
    static DWORD waitingSince;
    bool probed;
    UINT style = ReadBoxStyle(box, &probed);
    if (!probed && ProbeHook) {
        if (waiting != box) {
            waiting = box;
            waitingSince = GetTickCount();
            PostMessageA(box, ProbeRequest, 0, 0);
        }
        if (GetTickCount() - waitingSince < 500)
            return false;
    }
    HWND owner = GetWindow(box, GW_OWNER);
    const char* ownerName = !owner ? "none"
                            : KindOf(owner) == WindowWelcome  ? "welcome"
                            : KindOf(owner) == WindowProgress ? "progress"
                                                              : "other";
    char text[2048];
    text[0] = 0;
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    Report("box caption " + Quote(WindowText(box).c_str()) + " owner " + ownerName + " style " +
           StyleName(style) + (probed ? "" : " (icon unknown)") + " text " + Quote(text));
    return true;
}

// An edit control keeps its text to itself: it has to be asked.
static std::string FieldText(HWND field)
{
    char text[1024];
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(field, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_NORMAL, 5000,
                             &length))
        return "";
    text[length < sizeof text ? length : sizeof text - 1] = 0;
    return text;
}

// The welcome dialog's caption and the folder that it proposes.
static void ReportWelcome(HWND dialog)
{
    Report("welcome caption " + Quote(WindowText(dialog).c_str()) + " folder " +
           Quote(FieldText(GetDlgItem(dialog, IDC_FOLDER)).c_str()));
}

// EnumWindows step of NoteWindows: reports one new window of setup.
static BOOL CALLBACK NoteWindowProc(HWND window, LPARAM lParam)
{
    (void)lParam;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != Setup.dwProcessId || !IsWindowVisible(window) || Contains(SeenWindows, window))
        return TRUE;
    switch (KindOf(window)) {
    case WindowWelcome:
        ReportWelcome(window);
        SeenWindows.push_back(window);
        break;
    case WindowProgress:
        Report("progress caption " + Quote(WindowText(window).c_str()));
        SeenWindows.push_back(window);
        break;
    case WindowBox:
        if (ReportBox(window)) {
            SeenWindows.push_back(window);
            if (PendingBoxes.empty())
                PendingSince = GetTickCount();
            PendingBoxes.push_back(window);
        }
        break;
    default:
        break;
    }
    return TRUE;
}

// Reports what setup newly shows; forgets windows that have gone.
static void NoteWindows()
{
    for (size_t i = SeenWindows.size(); i-- > 0;)
        if (!IsWindow(SeenWindows[i])) {
            Remove(PendingBoxes, SeenWindows[i]);
            SeenWindows.erase(SeenWindows.begin() + i);
        }
    EnumWindows(NoteWindowProc, 0);
}

// The button id of an answer word of the script; 0 for an unknown word.
static int AnswerId(const std::string& answer)
{
    static const struct {
        const char* Name;
        int Id;
    } answers[] = { { "ok", IDOK }, { "cancel", IDCANCEL }, { "yes", IDYES }, { "no", IDNO },
                    { "retry", IDRETRY }, { "abort", IDABORT }, { "ignore", IDIGNORE } };
    for (const auto& entry : answers)
        if (answer == entry.Name)
            return entry.Id;
    return 0;
}

// The buttons of a press step: "ok" or "cancel", or a list of them
// separated by commas; empty for anything else.
static std::vector<int> PressIds(const std::string& list)
{
    std::vector<int> ids;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
        if (name != "ok" && name != "cancel")
            return {};
        ids.push_back(name == "cancel" ? IDCANCEL : IDOK);
        if (comma == std::string::npos)
            return ids;
        start = comma + 1;
    }
}

// The answer word of a button id, for the report.
static const char* AnswerName(int id)
{
    static const char* names[] = { "?", "ok", "cancel", "abort", "retry", "ignore", "yes", "no" };
    return id >= 1 && id <= 7 ? names[id] : names[0];
}

// The answer a careful user gives to a question nobody expected.
static int SafeAnswer(HWND box)
{
    if (GetDlgItem(box, IDCANCEL))
        return IDCANCEL;
    if (GetDlgItem(box, IDNO))
        return IDNO;
    return IDOK;
}

// Presses a button as a click does: the dialog gets WM_COMMAND from it.
static void PressButton(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

// Answers the box that came up first and notes how.
static void AnswerOldestBox(int id, const char* how)
{
    HWND box = PendingBoxes.front();
    PendingBoxes.erase(PendingBoxes.begin());
    PendingSince = GetTickCount();
    Report(std::string(how) + " " + AnswerName(id));
    PressButton(box, id);
}

// Whether the file (a marker of the screenshot script) exists.
static bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Holds setup still while the screenshot script works. The progress
// dialog is held by the probe already, painted, at half its range.
static void TakeShot(const std::string& name, HWND window)
{
    if (MarkerDir.empty()) {
        Report("shot " + name + " skipped");
        return;
    }
    std::string ready = MarkerDir + "\\" + name + ".ready";
    std::string done = MarkerDir + "\\" + name + ".done";
    DeleteFileA(done.c_str());
    bool welcome = KindOf(window) == WindowWelcome;
    if (welcome) {
        Sleep(300);  // let the window finish painting
        SuspendThread(Setup.hThread);
    }
    RECT rect;
    GetWindowRect(window, &rect);
    char where[64];
    wsprintfA(where, "%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
              rect.bottom - rect.top);
    HANDLE marker = CreateFileA(ready.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (marker != INVALID_HANDLE_VALUE) {
        DWORD written;
        WriteFile(marker, where, lstrlenA(where), &written, NULL);
        CloseHandle(marker);
    }
    DWORD start = GetTickCount();
    while (!FileExists(done) && GetTickCount() - start < 60000)
        Sleep(50);
    if (welcome)
        ResumeThread(Setup.hThread);
    else
        SetEvent(ProbeResume);
    DeleteFileA(ready.c_str());
    DeleteFileA(done.c_str());
    Report("shot " + name);
}

// The welcome dialog when it is up, reported and ready for input (not
// disabled by a box it owns).
static HWND ReadyWelcome()
{
    HWND dialog = FindSetupWindow(WindowWelcome);
    if (!dialog || !Contains(SeenWindows, dialog) || !IsWindowEnabled(dialog) ||
        !PendingBoxes.empty())
        return NULL;
    return dialog;
}

// EnumWindows step of a close step: the first window of the class.
static BOOL CALLBACK FindClassProc(HWND window, LPARAM lParam)
{
    std::pair<const char*, HWND>* search = (std::pair<const char*, HWND>*)lParam;
    if (lstrcmpA(ClassOf(window).c_str(), search->first) == 0) {
        search->second = window;
        return FALSE;
    }
    return TRUE;
}

// An ANSI text as Unicode.
static std::wstring Widen(const std::string& text)
{
    std::vector<wchar_t> buffer(text.size() + 1);
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, buffer.data(), (int)buffer.size());
    return length > 0 ? std::wstring(buffer.data()) : std::wstring();
}

// Starts SETUP.EXE (PATH) as Explorer would: from its own folder, with its
// tail. The path is taken from the wide command line where it was given
// there, so that a folder outside the ANSI code page is named as it is.
static bool CreateSetupProcess(const std::string& path, DWORD flags, PROCESS_INFORMATION* process)
{
    std::wstring wide = path == SetupPath && !SetupPathWide.empty() ? SetupPathWide : Widen(path);
    std::wstring folder = wide;
    size_t slash = folder.find_last_of(L"\\/");
    folder = slash == std::wstring::npos ? L"." : folder.substr(0, slash + 1);
    std::wstring commandLine = L"\"" + wide + L"\"";
    if (!SetupArgs.empty())
        commandLine += L" " + Widen(SetupArgs);
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    return CreateProcessW(wide.c_str(), buffer.data(), NULL, NULL, FALSE, flags, NULL,
                          folder.c_str(), &startup, process) != 0;
}

// A second setup's visible top-level windows, each counted once.
struct SecondWatch {
    DWORD Process;
    std::vector<HWND> Windows;
};

// EnumWindows step of RunSecondSetup: notes a new window of the second setup.
static BOOL CALLBACK NoteSecondWindowProc(HWND window, LPARAM lParam)
{
    SecondWatch* watch = (SecondWatch*)lParam;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == watch->Process && IsWindowVisible(window) && !Contains(watch->Windows, window))
        watch->Windows.push_back(window);
    return TRUE;
}

// Starts a second SETUP.EXE and follows it to its end: the first part of
// its report line (exit code, windows, run time). A box would wait for an
// answer, so a second setup that ends within a second showed none for long.
static std::string RunSecondSetup(const std::string& when)
{
    std::string line = "second at " + when + ": ";
    PROCESS_INFORMATION second;
    DWORD start = GetTickCount();
    if (!CreateSetupProcess(SecondPath.empty() ? SetupPath : SecondPath, 0, &second))
        return line + "cannot start (error " + std::to_string(GetLastError()) + ")";
    SecondWatch watch = { second.dwProcessId, {} };
    bool ended;
    while (!(ended = WaitForSingleObject(second.hProcess, 2) == WAIT_OBJECT_0) &&
           GetTickCount() - start < 10000)
        EnumWindows(NoteSecondWindowProc, (LPARAM)&watch);
    DWORD ran = GetTickCount() - start;
    if (!ended) {
        TerminateProcess(second.hProcess, 1);
        WaitForSingleObject(second.hProcess, 5000);
    }
    DWORD code = 0;
    GetExitCodeProcess(second.hProcess, &code);
    CloseHandle(second.hThread);
    CloseHandle(second.hProcess);
    line += ended ? "exit " + std::to_string(code) : "still running after 10 s, stopped";
    line += watch.Windows.empty() ? ", no window"
                                  : ", " + std::to_string(watch.Windows.size()) + " windows";
    line += ended && ran < 1000 ? ", within 1 s" : ", ran " + std::to_string(ran) + " ms";
    return line;
}

// Hands the driver's own window messages on (activation changes among them).
static void PumpDriverMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

// The second setup meets the first at its welcome dialog (minimized first
// when iconic is set) or at a box (whatever owns it; WELCOME is NULL when
// the dialog is not up), behind a window of the driver: that window of the
// first setup must come to the front, restored, within a second. The
// driver's window looks like one of setup's boxes (class, caption, text
// item): the second setup must tell the two programs apart.
static void RunSecondAtWelcome(const std::string& when, HWND welcome, HWND box, bool iconic)
{
    HWND target = box ? box : welcome;
    HWND other = CreateWindowA("#32770", "Kestal Setup", WS_POPUP | WS_CAPTION | WS_VISIBLE, 10,
                               10, 200, 80, NULL, NULL, GetModuleHandleA(NULL), NULL);
    CreateWindowA("STATIC", "another program", WS_CHILD | WS_VISIBLE, 10, 10, 180, 20, other,
                  (HMENU)(UINT_PTR)0xFFFF, GetModuleHandleA(NULL), NULL);
    SetForegroundWindow(other);
    if (iconic)
        ShowWindow(welcome, SW_MINIMIZE);
    PumpDriverMessages();
    bool otherFirst = GetForegroundWindow() == other && (!iconic || IsIconic(welcome));
    std::string line = RunSecondSetup(when);
    bool front = false;
    for (DWORD start = GetTickCount(); !front && GetTickCount() - start < 1000; Sleep(10)) {
        PumpDriverMessages();
        front = GetForegroundWindow() == target && !IsIconic(welcome);
    }
    if (!otherFirst)
        line += ", the driver's window was not in front first";
    std::string name = box ? "box" : "welcome";
    line += front              ? ", " + name + " in front"
            : IsIconic(welcome) ? ", welcome still iconic"
                                : ", " + name + " not in front";
    DestroyWindow(other);
    PumpDriverMessages();
    Report(line);
}

// Holds the first setup still while the second one runs.
static void RunSecondWhileHeld(const std::string& when)
{
    SuspendThread(Setup.hThread);
    std::string line = RunSecondSetup(when);
    ResumeThread(Setup.hThread);
    Report(line);
}

// Whether the moment of a second:WHEN step has come; runs it when it has.
static bool RunSecondStep(const std::string& when)
{
    if (when == "welcome" || when == "iconic") {
        HWND welcome = ReadyWelcome();
        if (!welcome)
            return false;
        RunSecondAtWelcome(when, welcome, NULL, when == "iconic");
        return true;
    }
    if (when == "box") {
        if (PendingBoxes.empty())
            return false;
        RunSecondAtWelcome(when, FindSetupWindow(WindowWelcome), PendingBoxes.front(), false);
        return true;
    }
    if (when.compare(0, 7, "status:") == 0) {
        HWND dialog = FindSetupWindow(WindowProgress);
        if (!dialog || !Contains(SeenWindows, dialog) ||
            WindowText(GetDlgItem(dialog, IDC_STATUS)) != when.substr(7))
            return false;
        RunSecondWhileHeld(when);
        return true;
    }
    if (when.compare(0, 5, "file:") == 0) {
        if (!FileExists(when.substr(5)))
            return false;
        RunSecondWhileHeld(when);
        return true;
    }
    // handoff: the probe holds setup's thread itself and waits for the resume.
    if (!HandOffHeld || WaitForSingleObject(HandOffHeld, 0) != WAIT_OBJECT_0)
        return false;
    Report(RunSecondSetup(when));
    SetEvent(HandOffResume);
    return true;
}

// Whether a hold: step comes after the current one.
static bool LaterHoldStep()
{
    for (size_t i = NextStep + 1; i < Steps.size(); i++)
        if (Steps[i].Kind == StepHold)
            return true;
    return false;
}

// A hold: step: each time the probe holds setup at a new status line, the
// step is done when the line shows STATUS; setup is let go on otherwise.
static bool RunHoldStep(const std::string& status)
{
    if (!StatusHeld || WaitForSingleObject(StatusHeld, 0) != WAIT_OBJECT_0)
        return false;
    HWND dialog = FindSetupWindow(WindowProgress, true);
    std::string shown = dialog ? WindowText(GetDlgItem(dialog, IDC_STATUS)) : "";
    if (shown != status) {
        SetEvent(StatusResume);
        return false;
    }
    if (!LaterHoldStep())
        ResetEvent(StatusArm);
    HeldAtStatus = true;
    Report("hold at " + Quote(shown.c_str()));
    return true;
}

// A status hold that no hold: step is waiting for: setup goes on at once.
static void PassStatusHolds()
{
    if (!StatusHeld || HeldAtStatus || (NextStep < Steps.size() && Steps[NextStep].Kind == StepHold))
        return;
    if (WaitForSingleObject(StatusHeld, 0) == WAIT_OBJECT_0)
        SetEvent(StatusResume);
}

// Carries out the current step when its moment has come; true when it did.
static bool RunStep(const Step& step)
{
    switch (step.Kind) {
    case StepType: {
        HWND dialog = ReadyWelcome();
        if (!dialog)
            return false;
        DWORD_PTR result;
        SendMessageTimeoutA(GetDlgItem(dialog, IDC_FOLDER), WM_SETTEXT, 0, (LPARAM)step.Arg.c_str(),
                            SMTO_NORMAL, 5000, &result);
        Report("type " + Quote(step.Arg.c_str()));
        return true;
    }
    case StepTypeWide: {
        HWND dialog = ReadyWelcome();
        if (!dialog)
            return false;
        DWORD_PTR result;
        SendMessageTimeoutW(GetDlgItem(dialog, IDC_FOLDER), WM_SETTEXT, 0,
                            (LPARAM)step.Wide.c_str(), SMTO_NORMAL, 5000, &result);
        Report("typew " + Quote(Utf8(step.Wide).c_str()));
        return true;
    }
    case StepPress: {
        HWND dialog = ReadyWelcome();
        std::vector<int> ids = PressIds(step.Arg);
        if (!dialog || !IsWindowEnabled(GetDlgItem(dialog, ids[0])))
            return false;
        Report("press " + step.Arg);
        if (ids.size() > 1)
            SuspendThread(Setup.hThread);
        for (int id : ids)
            PressButton(dialog, id);
        if (ids.size() > 1)
            ResumeThread(Setup.hThread);
        return true;
    }
    case StepBox:
        if (PendingBoxes.empty())
            return false;
        AnswerOldestBox(AnswerId(step.Arg), "answer");
        return true;
    case StepClose: {
        if (PendingBoxes.empty())
            return false;
        std::pair<const char*, HWND> search(step.Arg.c_str(), (HWND)NULL);
        EnumWindows(FindClassProc, (LPARAM)&search);
        Report("close " + step.Arg + (search.second ? "" : " (not found)"));
        if (search.second)
            PostMessageA(search.second, WM_CLOSE, 0, 0);
        // Give the other program time to go before setup looks again.
        for (int i = 0; i < 200 && search.second && IsWindow(search.second); i++)
            Sleep(10);
        return true;
    }
    case StepCancel: {
        HWND dialog = FindSetupWindow(WindowProgress);
        if (!dialog || !Contains(SeenWindows, dialog))
            return false;
        std::string status = WindowText(GetDlgItem(dialog, IDC_STATUS));
        if (!step.Arg.empty() && status != step.Arg)
            return false;
        // Setup stands still while the click is queued, so that it lands in
        // the member that the status line names.
        bool disabled = !IsWindowEnabled(GetDlgItem(dialog, IDCANCEL));
        SuspendThread(Setup.hThread);
        PressButton(dialog, IDCANCEL);
        Report("cancel at " + Quote(status.c_str()) + (disabled ? " (button disabled)" : ""));
        ResumeThread(Setup.hThread);
        return true;
    }
    case StepHold:
        return RunHoldStep(step.Arg);
    case StepGo:
        if (!HeldAtStatus)
            return false;
        HeldAtStatus = false;
        Report("go");
        SetEvent(StatusResume);
        return true;
    case StepLock: {
        HANDLE file = CreateFileA(step.Arg.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                                  OPEN_EXISTING, 0, NULL);
        if (file == INVALID_HANDLE_VALUE) {
            Report("lock " + Quote(step.Arg.c_str()) + " failed (error " +
                   std::to_string(GetLastError()) + ")");
        } else {
            Locks.push_back(file);
            Report("lock " + Quote(step.Arg.c_str()));
        }
        return true;
    }
    case StepShot: {
        WindowKind kind = step.Arg == "progress" ? WindowProgress : WindowWelcome;
        HWND window = FindSetupWindow(kind);
        if (!window || !Contains(SeenWindows, window))
            return false;
        if (kind == WindowProgress && WaitForSingleObject(ProbeHeld, 0) != WAIT_OBJECT_0)
            return false;
        TakeShot(step.Arg, window);
        return true;
    }
    case StepSecond:
        return RunSecondStep(step.Arg);
    }
    return false;
}

// A box that the script does not answer within a second is unexpected.
static void AnswerUnexpectedBoxes()
{
    if (PendingBoxes.empty())
        return;
    bool answerable = NextStep < Steps.size() && Steps[NextStep].Kind == StepBox;
    if (answerable || GetTickCount() - PendingSince < 1000)
        return;
    UnexpectedBoxes++;
    AnswerOldestBox(SafeAnswer(PendingBoxes.front()), "unexpected, answered");
}

// With every step used, a welcome dialog that waits for input will wait
// for ever: setup is stuck where the script did not expect it.
static bool StuckInWelcome()
{
    static DWORD readySince;
    if (NextStep < Steps.size() || !ReadyWelcome()) {
        readySince = 0;
        return false;
    }
    if (!readySince)
        readySince = GetTickCount();
    return GetTickCount() - readySince > 2000;
}

// The probe DLL lies beside the driver; without it styles lack their icons.
static void InstallProbe(DWORD thread)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    char* slash = strrchr(path, '\\');
    if (!length || length >= sizeof path || !slash ||
        (size_t)(slash + 1 - path) + strlen(BOXPROBE_DLL) >= sizeof path)
        return;
    lstrcpyA(slash + 1, BOXPROBE_DLL);
    HMODULE probe = LoadLibraryA(path);
    HOOKPROC cbt = probe ? (HOOKPROC)(void*)GetProcAddress(probe, BOXPROBE_CBT_ENTRY) : NULL;
    HOOKPROC getMessage =
        probe ? (HOOKPROC)(void*)GetProcAddress(probe, BOXPROBE_GETMESSAGE_ENTRY) : NULL;
    if (cbt && getMessage) {
        ProbeHook = SetWindowsHookExA(WH_CBT, cbt, probe, thread);
        ProbeMessageHook = SetWindowsHookExA(WH_GETMESSAGE, getMessage, probe, thread);
    }
    HOOKPROC callRet =
        probe ? (HOOKPROC)(void*)GetProcAddress(probe, BOXPROBE_CALLWNDPROCRET_ENTRY) : NULL;
    if (callRet && (ProbeArm || StatusArm))
        ProbeCallHook = SetWindowsHookExA(WH_CALLWNDPROCRET, callRet, probe, thread);
    if (!ProbeHook || !ProbeMessageHook) {
        Report("note: no box probe, icons are not read");
        ProbeHook = NULL;
    }
    ProbeRequest = RegisterWindowMessageA(BOXPROBE_MESSAGE);
}

// A hand-off event of the setup process, BASE.PID, as the probe names it.
static HANDLE CreateHandOffEvent(const char* base, BOOL manualReset, BOOL signalled)
{
    char name[BOXPROBE_EVENT_NAME_SIZE];
    wsprintfA(name, "%s.%lu", base, Setup.dwProcessId);
    return CreateEventA(NULL, manualReset, signalled, name);
}

// A second:handoff step or the -h option holds setup at its hand-off.
static bool NeedsHandOffHold()
{
    if (HoldUntilEvent)
        return true;
    for (const Step& step : Steps)
        if (step.Kind == StepSecond && step.Arg == "handoff")
            return true;
    return false;
}

// Made before setup runs: the probe looks for them at the hand-off.
static void ArmHandOffHold()
{
    HandOffArm = CreateHandOffEvent(BOXPROBE_HANDOFF_ARM_EVENT, TRUE, TRUE);
    HandOffHeld = CreateHandOffEvent(BOXPROBE_HANDOFF_HELD_EVENT, TRUE, FALSE);
    HandOffResume = CreateHandOffEvent(BOXPROBE_HANDOFF_RESUME_EVENT, FALSE, FALSE);
}

// The -h hold: setup goes on once the other setup has ended, or after 10 s.
static void ReleaseHandOffWhenDue()
{
    if (!HoldUntilEvent || HandOffReleased || !HandOffHeld ||
        WaitForSingleObject(HandOffHeld, 0) != WAIT_OBJECT_0)
        return;
    if (!HandOffHeldSince)
        HandOffHeldSince = GetTickCount();
    bool ended = WaitForSingleObject(HoldUntilEvent, 0) == WAIT_OBJECT_0;
    if (!ended && GetTickCount() - HandOffHeldSince < 10000)
        return;
    if (!ended)
        Report("hold: the other setup did not end within 10 s");
    HandOffReleased = true;
    SetEvent(HandOffResume);
}

// Made before setup runs when a hold: step needs them.
static void ArmStatusHold()
{
    for (const Step& step : Steps)
        if (step.Kind == StepHold) {
            StatusArm = CreateHandOffEvent(BOXPROBE_STATUS_ARM_EVENT, TRUE, TRUE);
            StatusHeld = CreateHandOffEvent(BOXPROBE_STATUS_HELD_EVENT, FALSE, FALSE);
            StatusResume = CreateHandOffEvent(BOXPROBE_STATUS_RESUME_EVENT, FALSE, FALSE);
            return;
        }
}

// The setup that the script drives, with the probe in its thread.
static bool StartSetup()
{
    if (!CreateSetupProcess(SetupPath, CREATE_SUSPENDED, &Setup)) {
        Report("error: cannot start " + Quote(SetupPath.c_str()) + " (error " +
               std::to_string(GetLastError()) + ")");
        return false;
    }
    ArmStatusHold();
    InstallProbe(Setup.dwThreadId);
    if (NeedsHandOffHold())
        ArmHandOffHold();
    ResumeThread(Setup.hThread);
    return true;
}

// The moments that a second:WHEN step knows.
static bool IsSecondMoment(const std::string& when)
{
    return when == "welcome" || when == "iconic" || when == "box" || when == "handoff" ||
           when.compare(0, 7, "status:") == 0 ||
           (when.compare(0, 5, "file:") == 0 && when.size() > 5);
}

// One step of the script ("box:yes"); false for an unknown one.
static bool ParseStep(const char* text, int index)
{
    static const struct {
        const char* Prefix;
        StepKind Kind;
    } kinds[] = { { "type:", StepType },     { "typew:", StepTypeWide }, { "press:", StepPress },
                  { "box:", StepBox },       { "close:", StepClose },    { "cancel:", StepCancel },
                  { "shot:", StepShot },     { "second:", StepSecond },  { "hold:", StepHold },
                  { "lock:", StepLock } };
    if (strcmp(text, "go") == 0) {
        Steps.push_back({ StepGo, "", L"" });
        return true;
    }
    for (const auto& kind : kinds) {
        size_t length = strlen(kind.Prefix);
        if (strncmp(text, kind.Prefix, length) == 0) {
            Step step = { kind.Kind, text + length, L"" };
            if (step.Kind == StepTypeWide)
                step.Wide = WideArgument(index).substr(length);
            if (step.Kind == StepBox && !AnswerId(step.Arg))
                return false;
            if (step.Kind == StepSecond && !IsSecondMoment(step.Arg))
                return false;
            if (step.Kind == StepPress && PressIds(step.Arg).empty())
                return false;
            Steps.push_back(step);
            return true;
        }
    }
    return false;
}

// Options, the SETUP.EXE path and the steps; false for a usage error.
static bool ParseArguments(int argc, char** argv)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] && !argv[i][2]; i++) {
        if (argv[i][1] == 'r') {
            ReportRunTime = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        switch (argv[i][1]) {
        case 'a': SetupArgs = argv[++i]; break;
        case '2': SecondPath = argv[++i]; break;
        case 'm': MarkerDir = argv[++i]; break;
        case 'o':
            ReportFile = fopen(argv[++i], "w");
            if (!ReportFile)
                return false;
            break;
        case 't': TimeLimit = (DWORD)atoi(argv[++i]) * 1000; break;
        case 'e': EndedEvent = CreateEventA(NULL, TRUE, FALSE, argv[++i]); break;
        case 'h': HoldUntilEvent = CreateEventA(NULL, TRUE, FALSE, argv[++i]); break;
        default: return false;
        }
    }
    if (i >= argc)
        return false;
    SetupPathWide = WideArgument(i);
    SetupPath = argv[i++];
    for (; i < argc; i++)
        if (!ParseStep(argv[i], i)) {
            fprintf(stderr, "e2edriver: bad step: %s\n", argv[i]);
            return false;
        }
    return true;
}

// Starts setup, follows it until it ends (or the time runs out), reports.
int main(int argc, char** argv)
{
    if (!ParseArguments(argc, argv)) {
        fprintf(stderr, "usage: e2edriver [-a ARGS] [-2 SETUP_EXE] [-e NAME] [-h NAME] [-m DIR]"
                        " [-o FILE] [-r] [-t SECS] SETUP_EXE [STEP...]\n");
        return 2;
    }
    for (const Step& step : Steps)
        if (step.Kind == StepShot && step.Arg == "progress") {
            ProbeArm = CreateEventA(NULL, TRUE, TRUE, BOXPROBE_ARM_EVENT);
            ProbeHeld = CreateEventA(NULL, TRUE, FALSE, BOXPROBE_HELD_EVENT);
            ProbeResume = CreateEventA(NULL, FALSE, FALSE, BOXPROBE_RESUME_EVENT);
        }
    if (!StartSetup())
        return 1;
    DWORD start = GetTickCount();
    bool timedOut = false;
    while (WaitForSingleObject(Setup.hProcess, 5) == WAIT_TIMEOUT) {
        if (GetTickCount() - start > TimeLimit) {
            timedOut = true;
            Report("timeout: setup still running, stopped");
            break;
        }
        if (StuckInWelcome()) {
            timedOut = true;
            Report("stuck: the welcome dialog waits and no step is left, setup stopped");
            break;
        }
        NoteWindows();
        while (NextStep < Steps.size() && RunStep(Steps[NextStep]))
            NextStep++;
        AnswerUnexpectedBoxes();
        ReleaseHandOffWhenDue();
        PassStatusHolds();
    }
    if (timedOut) {
        TerminateProcess(Setup.hProcess, 1);
        WaitForSingleObject(Setup.hProcess, 5000);
    }
    for (HANDLE file : Locks)
        CloseHandle(file);
    DWORD code = 0;
    GetExitCodeProcess(Setup.hProcess, &code);
    // The tick counts place the run beside the runs of other drivers.
    DWORD end = GetTickCount();
    if (EndedEvent)
        SetEvent(EndedEvent);
    if (ReportRunTime)
        Report("ran " + std::to_string(end - start) + " ms, ticks " + std::to_string(start) +
               " to " + std::to_string(end));
    Report("exit " + std::to_string(code));
    for (size_t i = NextStep; i < Steps.size(); i++)
        Report("unused step " + std::to_string(i + 1) + " " + Quote(Steps[i].Arg.c_str()));
    if (ProbeHook) {
        UnhookWindowsHookEx(ProbeHook);
        UnhookWindowsHookEx(ProbeMessageHook);
    }
    if (ProbeCallHook)
        UnhookWindowsHookEx(ProbeCallHook);
    if (ReportFile)
        fclose(ReportFile);
    return !timedOut && NextStep == Steps.size() && UnexpectedBoxes == 0 ? 0 : 1;
}
