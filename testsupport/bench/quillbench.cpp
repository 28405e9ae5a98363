// Bench of what a user waits for, measured inside Wine with
// QueryPerformanceCounter: the start of the stand-in Access through
// Ambrel3_2010.exe and through Quillmark.exe (installed from Quillmark.msi),
// each against a floor composed in the same round from a direct start, a start
// through the shell and a first window of the stand-in; the registry snapshot,
// the library's settings and log exports, and GetWebPage against a loopback
// server. One line per figure on stdout.
//
// usage: quillbench RUNS HTTP_PORT
//        quillbench install   (installs, readies one start, prints Quillmark.exe's path)
#include <windows.h>
#include <shlobj.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "process.h"
#include "snapshot/snapshot.h"
#include "standin_fixture.h"

namespace {

const char kProductKey[] = "SOFTWARE\\Brindlewood Software Ltd\\Quillmark Rivavuze";
const double kTimerMs = 250.0;

double g_ticksPerMs = 1.0;

LONGLONG Now()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

double Ms(LONGLONG ticks)
{
    return static_cast<double>(ticks) / g_ticksPerMs;
}

struct Figure {
    double median = 0, low = 0, high = 0;
    size_t count = 0;
};

Figure Summarise(std::vector<double> values)
{
    Figure figure;
    if (values.empty())
        return figure;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    figure.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    figure.low = values.front();
    figure.high = values.back();
    figure.count = n;
    return figure;
}

void PrintMs(const char* what, const std::vector<double>& values)
{
    Figure f = Summarise(values);
    if (f.count == 0) {
        std::printf("%s: no measurement\n", what);
        return;
    }
    std::printf("%s: median %.1f ms (min %.1f, max %.1f, %u runs)\n", what, f.median, f.low,
                f.high, static_cast<unsigned>(f.count));
}

void PrintRatio(const char* what, const std::vector<double>& values, double goal)
{
    Figure f = Summarise(values);
    if (f.count == 0) {
        std::printf("%s ratio: no measurement\n", what);
        return;
    }
    std::printf("%s ratio: median %.2f (min %.2f, max %.2f, %u runs; goal at most %.2f) %s\n",
                what, f.median, f.low, f.high, static_cast<unsigned>(f.count), goal,
                f.median <= goal ? "met" : "MISSED");
}

void PrintPeak(const char* what, SIZE_T bytes)
{
    if (bytes == 0) {
        std::printf("peak working set of %s: not measured\n", what);
        return;
    }
    double mib = static_cast<double>(bytes) / (1024 * 1024);
    std::printf("peak working set of %s: %.1f MiB (goal under 8 MiB) %s\n", what, mib,
                mib < 8 ? "met" : "MISSED");
}

std::string Folder(int csidl)
{
    char folder[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, csidl, nullptr, 0, folder);
    return folder;
}

std::string StandInExe()
{
    return RuntimeExePath("0409");
}

std::string StampPath()
{
    return StandInExe() + ".start.txt";
}

// The counter value the stand-in Access recorded at its start; 0 while none.
LONGLONG StandInStart()
{
    std::string text;
    if (!ReadWholeFile(StampPath(), text) || text.empty())
        return 0;
    return std::strtoll(text.c_str(), nullptr, 10);
}

// Starts commandLine and gives the milliseconds until the stand-in Access
// records its start (negative when it did not within 20 s), then waits for
// every program of the chain to end so that the next run starts on a quiet
// machine.
// The peak working set of process so far, kept in peak when larger.
void NotePeak(HANDLE process, SIZE_T* peak)
{
    PROCESS_MEMORY_COUNTERS counters;
    if (peak != nullptr && GetProcessMemoryInfo(process, &counters, sizeof counters) &&
        counters.PeakWorkingSetSize > *peak)
        *peak = counters.PeakWorkingSetSize;
}

double TimeToStandIn(const std::string& commandLine, SIZE_T* peak = nullptr)
{
    DeleteFileA(StampPath().c_str());
    LONGLONG started = Now();
    HANDLE process = StartProcess(commandLine);
    if (process == nullptr)
        return -1;
    LONGLONG stamp = 0;
    for (int i = 0; i < 4000 && (stamp = StandInStart()) == 0; ++i) {
        NotePeak(process, peak);
        Sleep(5);
    }
    // Until it ends: the peak of a program that is still at work.
    for (int i = 0; i < 4000 && WaitForSingleObject(process, 0) == WAIT_TIMEOUT; ++i) {
        NotePeak(process, peak);
        Sleep(5);
    }
    WaitForSingleObject(process, 20000);
    CloseHandle(process);
    for (int i = 0; i < 200 && IsProcessRunning("Ambrel3_2010.exe"); ++i)
        Sleep(50);
    EndStandIns();
    return stamp == 0 ? -1 : Ms(stamp - started);
}

// As TimeToStandIn, through ShellExecuteExA the way the Access launcher starts
// Access on Windows Vista and later: the floor of that start.
double TimeToStandInThroughShell(const std::string& exe, const std::string& arguments)
{
    DeleteFileA(StampPath().c_str());
    SHELLEXECUTEINFOA info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpFile = exe.c_str();
    info.lpParameters = arguments.c_str();
    info.nShow = SW_SHOWMAXIMIZED;
    LONGLONG started = Now();
    if (!ShellExecuteExA(&info))
        return -1;
    LONGLONG stamp = 0;
    for (int i = 0; i < 4000 && (stamp = StandInStart()) == 0; ++i)
        Sleep(5);
    if (info.hProcess != nullptr) {
        WaitForSingleObject(info.hProcess, 20000);
        CloseHandle(info.hProcess);
    }
    return stamp == 0 ? -1 : Ms(stamp - started);
}

// Milliseconds from the stand-in's start to its first window: what Wine's
// display driver costs any program that makes a window, the hidden one of the
// Access launcher included. Negative when it did not record both.
double FirstWindowCost()
{
    std::string exe = StandInExe();
    DeleteFileA(StampPath().c_str());
    DeleteFileA((exe + ".window.txt").c_str());
    HANDLE process = StartProcess("\"" + exe + "\" /standin:stay=1");
    if (process == nullptr)
        return -1;
    WaitForSingleObject(process, 20000);
    CloseHandle(process);
    std::string window;
    LONGLONG started = StandInStart();
    if (started == 0 || !ReadWholeFile(exe + ".window.txt", window) || window.empty())
        return -1;
    return Ms(std::strtoll(window.c_str(), nullptr, 10) - started);
}

bool Msiexec(const std::string& package)
{
    DWORD code = 1;
    return RunProcess("msiexec /i \"" + package + "\" /qn", 180000, &code) && code == 0;
}

std::string ReadMachineText(const char* key, const char* name)
{
    char value[2048] = "";
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != 0)
        return std::string();
    return value;
}

void WriteMachineText(const char* key, const char* name, const std::string& text)
{
    RegSetKeyValueA(HKEY_LOCAL_MACHINE, key, name, REG_SZ, text.c_str(),
                    static_cast<DWORD>(text.size() + 1));
}

void BenchStarts(int runs)
{
    // The stand-in ends at once, so neither launcher waits for its window.
    const std::string quit = " /standin:exit";
    std::string ambrel = Folder(CSIDL_PROGRAM_FILES_COMMON) + "\\Vellory Software\\Ambrel3_2010.exe";
    std::string quillmark = Folder(CSIDL_PROGRAM_FILES) + "\\Quillmark Rivavuze\\Quillmark.exe";
    std::string cmdLine = ReadMachineText(kProductKey, "CmdLine");
    WriteMachineText(kProductKey, "CmdLine", cmdLine + quit);

    // One warm-up of each, then rounds of the three side by side, so that the
    // load of a shared machine falls on all three alike.
    TimeToStandIn("\"" + StandInExe() + "\"" + quit);
    TimeToStandIn("\"" + ambrel + "\"" + quit);
    TimeToStandIn("\"" + quillmark + "\" /demo");

    std::vector<double> firstWindow, direct, throughShell, viaAmbrel, viaProduct, ambrelFloor,
        productFloor, ambrelRatio, productRatio;
    SIZE_T ambrelPeak = 0, productPeak = 0, standInPeak = 0;
    for (int i = 0; i < runs; ++i) {
        // Each round: the measured starts, then every part of their floors,
        // so that the load of a shared machine falls on all alike. The direct
        // start on both sides of the round, for the load around it.
        double d1 = TimeToStandIn("\"" + StandInExe() + "\"" + quit, &standInPeak);
        double a = TimeToStandIn("\"" + ambrel + "\"" + quit, &ambrelPeak);
        double p = TimeToStandIn("\"" + quillmark + "\" /demo", &productPeak);
        double s = TimeToStandInThroughShell(StandInExe(), quit.substr(1));
        double w = FirstWindowCost();
        double d2 = TimeToStandIn("\"" + StandInExe() + "\"" + quit);
        double d = d1 > 0 && d2 > 0 ? (d1 + d2) / 2 : -1;
        if (d <= 0 || a <= 0 || p <= 0 || s <= 0 || w <= 0) {
            std::printf("run %d: a start was not measured (direct %.1f, Ambrel %.1f, Quillmark "
                        "%.1f, shell %.1f, window %.1f)\n",
                        i + 1, d, a, p, s, w);
            continue;
        }
        direct.push_back(d);
        throughShell.push_back(s);
        firstWindow.push_back(w);
        viaAmbrel.push_back(a);
        viaProduct.push_back(p);
        // The Access launcher: its own process start, its hidden window, the
        // timer, then Access through the shell.
        double floorA = d + w + kTimerMs + s;
        // The product: its own process start, the Access launcher through the
        // shell, then the launcher's window, the timer and Access through the shell.
        double floorP = d + s + w + kTimerMs + s;
        ambrelFloor.push_back(floorA);
        productFloor.push_back(floorP);
        ambrelRatio.push_back(a / floorA);
        productRatio.push_back(p / floorP);
    }
    WriteMachineText(kProductKey, "CmdLine", cmdLine);

    PrintMs("process start: direct start of the stand-in Access", direct);
    PrintMs("shell start: the stand-in Access through ShellExecuteExA", throughShell);
    PrintMs("first window: of the stand-in Access after its start", firstWindow);
    PrintMs("Ambrel3_2010.exe to the stand-in Access", viaAmbrel);
    PrintMs("Ambrel3_2010.exe floor (process start + first window + 250 ms timer + shell start)",
            ambrelFloor);
    PrintRatio("Ambrel3_2010.exe against its floor", ambrelRatio, 1.1);
    PrintMs("Quillmark.exe to the stand-in Access", viaProduct);
    PrintMs("Quillmark.exe floor (process start + shell start + first window + 250 ms timer + "
            "shell start)",
            productFloor);
    PrintRatio("Quillmark.exe against its floor", productRatio, 1.1);
    // Under Wine a process's working set holds Wine's own libraries too: the
    // stand-in, which does next to nothing, shows that share.
    PrintPeak("the stand-in Access (Wine's own share of any process)", standInPeak);
    PrintPeak("Ambrel3_2010.exe during a start", ambrelPeak);
    PrintPeak("Quillmark.exe during a start (with Quillmark32.dll)", productPeak);
}

void BenchSnapshot(int runs)
{
    std::vector<double> memory, file;
    for (int i = 0; i < runs * 3; ++i) {
        LONGLONG t0 = Now();
        {
            RegistrySnapshot snapshot(0);
            AddAccessKeys(snapshot);
            Capture(snapshot);
            Restore(snapshot);
        }
        LONGLONG t1 = Now();
        {
            RegistrySnapshot captured(1);
            AddAccessKeys(captured);
            Capture(captured);
            RegistrySnapshot restored(1);
            AddAccessKeys(restored);
            Restore(restored);
        }
        LONGLONG t2 = Now();
        memory.push_back(Ms(t1 - t0));
        file.push_back(Ms(t2 - t1));
    }
    RegistrySnapshot count(0);
    AddAccessKeys(count);
    std::printf("snapshot of %u values\n", static_cast<unsigned>(count.Entries().size()));
    PrintMs("snapshot capture and restore in memory, per launch (goal under 20 ms)", memory);
    PrintMs("snapshot capture and restore through the file (goal under 20 ms)", file);
}

typedef int(WINAPI* ReadSettingFn)(int, char*, int, const char*);
typedef unsigned char(WINAPI* WriteSettingFn)(int, const char*, int);
typedef int(WINAPI* RemoveSettingFn)(int);
typedef int(WINAPI* LogFn)(const char*, const char*, int, const char*);
typedef int(WINAPI* WebPageFn)(const char*);
typedef int(WINAPI* NothingFn)(int);

// Calls per second of call over about half a second, best of three.
double CallsPerSecond(const std::function<void()>& call)
{
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        long calls = 0;
        LONGLONG start = Now(), elapsed = 0;
        do {
            for (int i = 0; i < 50; ++i)
                call();
            calls += 50;
            elapsed = Now() - start;
        } while (Ms(elapsed) < 500);
        best = std::max(best, calls * 1000.0 / Ms(elapsed));
    }
    return best;
}

void BenchExports(int runs, int httpPort)
{
    std::string dll = Folder(CSIDL_PROGRAM_FILES) + "\\Quillmark Rivavuze\\Quillmark32.dll";
    // What the library adds to the process that loads it, as it does Access's.
    PROCESS_MEMORY_COUNTERS before, after;
    bool counted = GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before) != FALSE;
    HMODULE library = LoadLibraryA(dll.c_str());
    if (counted && library != nullptr &&
        GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after))
        std::printf("working set added by loading Quillmark32.dll: %.2f MiB (this process now "
                    "%.1f MiB)\n",
                    (static_cast<double>(after.WorkingSetSize) - before.WorkingSetSize) / (1024 * 1024),
                    static_cast<double>(after.WorkingSetSize) / (1024 * 1024));
    if (library == nullptr) {
        std::printf("Quillmark32.dll did not load from %s\n", dll.c_str());
        return;
    }
    auto readSetting = reinterpret_cast<ReadSettingFn>(GetProcAddress(library, "ReadSetting"));
    auto writeSetting = reinterpret_cast<WriteSettingFn>(GetProcAddress(library, "WriteSetting"));
    auto removeSetting = reinterpret_cast<RemoveSettingFn>(GetProcAddress(library, "RemoveSetting"));
    auto logQM = reinterpret_cast<LogFn>(GetProcAddress(library, "LogQM"));
    auto getWebPage = reinterpret_cast<WebPageFn>(GetProcAddress(library, "GetWebPage"));
    if (!readSetting || !writeSetting || !removeSetting || !logQM || !getWebPage) {
        std::printf("Quillmark32.dll lacks an export\n");
        FreeLibrary(library);
        return;
    }

    // A bare call into a do-nothing export: what any call into a DLL costs.
    HMODULE nothingLibrary = LoadLibraryA(WinPath(BENCH_NOTHING_DLL).c_str());
    auto nothing = nothingLibrary
                       ? reinterpret_cast<NothingFn>(GetProcAddress(nothingLibrary, "Nothing"))
                       : nullptr;
    double bare = nothing ? CallsPerSecond([&] { nothing(1); }) : 0;
    if (bare > 0)
        std::printf("bare call into a do-nothing export: %.0f calls per second\n", bare);
    else
        std::printf("bare call into a do-nothing export: not measured\n");
    auto print = [&](const char* what, double perSecond) {
        if (bare > 0)
            std::printf("%s: %.0f calls per second, %.0f times a bare call\n", what, perSecond,
                        bare / perSecond);
        else
            std::printf("%s: %.0f calls per second\n", what, perSecond);
    };

    const int kEnvelopeLeft = 24, kEnableDebugLog = 14;
    char buffer[256];
    writeSetting(kEnvelopeLeft, "10", 1);
    print("ReadSetting", CallsPerSecond([&] { readSetting(kEnvelopeLeft, buffer, sizeof buffer, "0"); }));
    print("WriteSetting", CallsPerSecond([&] { writeSetting(kEnvelopeLeft, "12", 1); }));
    removeSetting(kEnableDebugLog);
    print("LogQM with the log off",
          CallsPerSecond([&] { logQM("Bench", "BenchExports", 0, "a line of the bench"); }));
    writeSetting(kEnableDebugLog, "1", 1);
    print("LogQM with the log on",
          CallsPerSecond([&] { logQM("Bench", "BenchExports", 0, "a line of the bench"); }));
    if (nothingLibrary != nullptr)
        FreeLibrary(nothingLibrary);
    removeSetting(kEnableDebugLog);
    removeSetting(kEnvelopeLeft);

    std::string url = "http://127.0.0.1:" + std::to_string(httpPort) + "/number";
    std::vector<double> web;
    int wrong = 0;
    for (int i = 0; i < runs + 1; ++i) {
        // Let the previous worker clear its busy flag.
        Sleep(50);
        LONGLONG t0 = Now();
        int result = getWebPage(url.c_str());
        LONGLONG t1 = Now();
        if (result != 42)
            ++wrong;
        else if (i > 0)  // the first call also sets up the connection machinery
            web.push_back(Ms(t1 - t0));
    }
    if (wrong)
        std::printf("GetWebPage: %d calls did not give the server's 42\n", wrong);
    PrintMs("GetWebPage against a loopback answer (floor 100 ms, goal within 110 ms)", web);
    FreeLibrary(library);
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    int httpPort = argc > 2 ? std::atoi(argv[2]) : 0;
    if (runs < 1)
        runs = 1;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    g_ticksPerMs = static_cast<double>(frequency.QuadPart) / 1000.0;
    setvbuf(stdout, nullptr, _IONBF, 0);

    if (!InstallRuntime("0409") || !Msiexec(WinPath(QUILLMARK_MSI))) {
        std::printf("The stand-in Access runtime or Quillmark.msi did not install.\n");
        return 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "install") == 0) {
        // Ready for one traced start: the stand-in ends at once.
        WriteMachineText(kProductKey, "CmdLine", ReadMachineText(kProductKey, "CmdLine") + " /standin:exit");
        char programs[MAX_PATH] = "";
        SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programs);
        std::printf("%s\\Quillmark Rivavuze\\Quillmark.exe\n", programs);
        return 0;
    }
    // Windows keeps its desktop up; Wine starts one with the first window and
    // ends it a second after the last window has gone. Hold a window for the
    // whole bench, so that no start pays for the desktop's own.
    HWND keeper = CreateWindowExA(0, "STATIC", "quillbench", WS_POPUP, 0, 0, 1, 1, nullptr,
                                  nullptr, nullptr, nullptr);
    BenchStarts(runs);
    BenchSnapshot(runs);
    if (httpPort > 0)
        BenchExports(runs, httpPort);
    else
        std::printf("no HTTP port: exports and GetWebPage not measured\n");
    if (keeper != nullptr)
        DestroyWindow(keeper);
    return 0;
}
