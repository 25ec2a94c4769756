#include "fileholder.h"
#include <gtest/gtest.h>

// holder.exe as the build made it, seen through Wine's drive Z:.
static std::string HolderExe()
{
    std::string exe = "Z:" KESTAL_HOLDER_EXE;
    for (char& c : exe)
        if (c == '/')
            c = '\\';
    return exe;
}

HANDLE StartHolder(const char* mode, DWORD ms, bool fileManager,
                   const std::vector<std::string>& files, bool open)
{
    static int serial;
    char eventName[64];
    wsprintfA(eventName, "KestalHolder-%lu-%d", GetCurrentProcessId(), ++serial);
    HANDLE ready = CreateEventA(NULL, TRUE, FALSE, eventName);
    std::string command = "\"" + HolderExe() + "\" " + eventName + " " + mode + " " +
        std::to_string(ms) + (fileManager ? " --fm" : "") + (open ? " --open" : "");
    for (const std::string& file : files)
        command += " \"" + file + "\"";
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    if (!CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        ADD_FAILURE() << "cannot start " << command;
        CloseHandle(ready);
        return NULL;
    }
    CloseHandle(process.hThread);
    HANDLE waits[2] = {ready, process.hProcess};
    DWORD which = WaitForMultipleObjects(2, waits, FALSE, 20000);
    CloseHandle(ready);
    if (which != WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        ADD_FAILURE() << "holder did not get ready (exit code " << code << "): " << command;
        StopHolder(process.hProcess);
        return NULL;
    }
    return process.hProcess;
}

void StopHolder(HANDLE process)
{
    if (!process)
        return;
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
}

