// StartService and StopService against a real service: this test executable
// registers itself as one.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "importhook.h"
#include "process.h"
#include "support/utilities.h"

namespace {

// Not const, because SERVICE_TABLE_ENTRYA takes a non-const name.
char kServiceName[] = "QuillmarkTestService";

// Shared by ServiceMain and its control handler inside the service process.
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
HANDLE g_stopRequested = nullptr;

void ReportState(DWORD state)
{
    SERVICE_STATUS status;
    ZeroMemory(&status, sizeof status);
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // Only a running service offers to stop, so pending and stopped reports accept no controls.
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    SetServiceStatus(g_statusHandle, &status);
}

DWORD WINAPI ServiceControl(DWORD control, DWORD, LPVOID, LPVOID)
{
    // Reports stop pending at once, then wakes ServiceMain, which sends the final stopped report.
    if (control == SERVICE_CONTROL_STOP) {
        ReportState(SERVICE_STOP_PENDING);
        SetEvent(g_stopRequested);
    }
    return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, LPSTR*)
{
    g_statusHandle = RegisterServiceCtrlHandlerExA(kServiceName, ServiceControl, nullptr);
    // Without a status handle nothing can be reported, so the service just returns.
    if (g_statusHandle == nullptr)
        return;
    ReportState(SERVICE_RUNNING);
    // Never outlive the test run, even when nobody stops it.
    WaitForSingleObject(g_stopRequested, 120000);
    ReportState(SERVICE_STOPPED);
}

QUILL_CHILD(TestService)
{
    // Made before the dispatcher runs ServiceMain, which waits on it.
    g_stopRequested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SERVICE_TABLE_ENTRYA table[] = {{kServiceName, ServiceMain}, {nullptr, nullptr}};
    // StartServiceCtrlDispatcherA blocks until the service has stopped; exit code 0 means the
    // dispatcher ran.
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}

std::vector<std::string> g_requests;

decltype(&StartServiceA) g_realStart = nullptr;
decltype(&ControlService) g_realControl = nullptr;

// Records the request, then forwards to the real function taken from the hook.
BOOL WINAPI RecordStart(SC_HANDLE service, DWORD count, LPCSTR* arguments)
{
    g_requests.push_back("start");
    return g_realStart(service, count, arguments);
}

BOOL WINAPI RecordControl(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status)
{
    g_requests.push_back("control " + std::to_string(control));
    return g_realControl(service, control, status);
}

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager_, nullptr);
        // Removes a registration left by an earlier run, since CreateServiceA fails for a name
        // already in use.
        RemoveService();
        char self[MAX_PATH] = "";
        GetModuleFileNameA(nullptr, self, sizeof self);
        // Quoted so spaces in the path survive; the service runs this same executable with --child
        // TestService.
        std::string command = std::string("\"") + self + "\" --child TestService";
        service_ = CreateServiceA(manager_, kServiceName, kServiceName, SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                  SERVICE_ERROR_IGNORE, command.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(service_, nullptr) << GetLastError();
        g_requests.clear();
    }
    void TearDown() override
    {
        // Stops the service, waits up to 15 seconds for it to stop, then deletes it.
        if (service_ != nullptr) {
            SERVICE_STATUS status;
            ControlService(service_, SERVICE_CONTROL_STOP, &status);
            WaitForState(SERVICE_STOPPED);
            DeleteService(service_);
            CloseServiceHandle(service_);
        }
        if (manager_ != nullptr)
            CloseServiceHandle(manager_);
    }
    void RemoveService()
    {
        SC_HANDLE old = OpenServiceA(manager_, kServiceName, SERVICE_ALL_ACCESS);
        if (old != nullptr) {
            SERVICE_STATUS status;
            ControlService(old, SERVICE_CONTROL_STOP, &status);
            DeleteService(old);
            CloseServiceHandle(old);
        }
    }
    bool WaitForState(DWORD state)
    {
        // Polls up to 300 times 50 ms, 15 seconds in all.
        for (int i = 0; i < 300; ++i) {
            SERVICE_STATUS status;
            if (QueryServiceStatus(service_, &status) && status.dwCurrentState == state)
                return true;
            Sleep(50);
        }
        return false;
    }
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
};

std::vector<DWORD> g_accessAsked;
decltype(&OpenSCManagerA) g_realOpenManager = nullptr;
decltype(&OpenServiceA) g_realOpenService = nullptr;

SC_HANDLE WINAPI RecordOpenManager(LPCSTR machine, LPCSTR database, DWORD access)
{
    g_accessAsked.push_back(access);
    return g_realOpenManager(machine, database, access);
}

SC_HANDLE WINAPI RecordOpenService(SC_HANDLE manager, LPCSTR name, DWORD access)
{
    g_accessAsked.push_back(access);
    return g_realOpenService(manager, name, access);
}

TEST_F(ServicesTest, AsksForStandardConfigurationStartAndStopRights)
{
    g_accessAsked.clear();
    {
        ImportHook manager("advapi32.dll", "OpenSCManagerA", reinterpret_cast<void*>(RecordOpenManager));
        ImportHook service("advapi32.dll", "OpenServiceA", reinterpret_cast<void*>(RecordOpenService));
        ASSERT_TRUE(manager.Installed() && service.Installed());
        g_realOpenManager = manager.Original<decltype(&OpenSCManagerA)>();
        g_realOpenService = service.Original<decltype(&OpenServiceA)>();
        // The service is stopped, yet both handles are still opened, so both access masks are
        // recorded and the call returns 1.
        EXPECT_EQ(StopNamedService(kServiceName), 1);
    }
    // Manager: all access. Service: the standard rights (DELETE, READ_CONTROL,
    // WRITE_DAC, WRITE_OWNER) and query/change config, query status,
    // dependents, start and stop; not pause, interrogate or user-defined.
    const DWORD kServiceRights = STANDARD_RIGHTS_REQUIRED | SERVICE_QUERY_CONFIG |
                                 SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS |
                                 SERVICE_ENUMERATE_DEPENDENTS | SERVICE_START | SERVICE_STOP;
    // 0xF0000 for the standard rights plus 0x3F for the six service rights 0x01 through 0x20.
    EXPECT_EQ(kServiceRights, 0xF003Fu);
    // Order matters: the manager is opened before the service.
    EXPECT_EQ(g_accessAsked, (std::vector<DWORD>{SC_MANAGER_ALL_ACCESS, kServiceRights}));
}

TEST_F(ServicesTest, RequestsOnlyWhatTheStateNeeds)
{
    ImportHook startHook("advapi32.dll", "StartServiceA", reinterpret_cast<void*>(RecordStart));
    ImportHook controlHook("advapi32.dll", "ControlService", reinterpret_cast<void*>(RecordControl));
    ASSERT_TRUE(startHook.Installed());
    ASSERT_TRUE(controlHook.Installed());
    g_realStart = startHook.Original<decltype(&StartServiceA)>();
    g_realControl = controlHook.Original<decltype(&ControlService)>();

    // The new service is stopped, so stopping it must send no request and still return 1.
    EXPECT_EQ(StopNamedService(kServiceName), 1);
    EXPECT_TRUE(g_requests.empty()) << "a stopped service was asked to stop";

    EXPECT_EQ(StartNamedService(kServiceName), 1);
    EXPECT_EQ(g_requests, std::vector<std::string>{"start"});
    ASSERT_TRUE(WaitForState(SERVICE_RUNNING));

    g_requests.clear();
    EXPECT_EQ(StartNamedService(kServiceName), 1);
    EXPECT_TRUE(g_requests.empty()) << "a running service was asked to start";

    EXPECT_EQ(StopNamedService(kServiceName), 1);
    // 1 is SERVICE_CONTROL_STOP.
    EXPECT_EQ(g_requests, std::vector<std::string>{"control 1"});
    EXPECT_TRUE(WaitForState(SERVICE_STOPPED));

    g_requests.clear();
    // An unknown or null name returns 0 before any request is sent.
    EXPECT_EQ(StartNamedService("NoSuchQuillmarkService"), 0);
    EXPECT_EQ(StopNamedService("NoSuchQuillmarkService"), 0);
    EXPECT_EQ(StartNamedService(nullptr), 0);
    EXPECT_TRUE(g_requests.empty());
}

}  // namespace
