// The thread a dialog robot works on beside the test: it starts at once and
// is joined by Wait(), at the latest by the destructor. A robot holds it as
// its last member, so the thread is started after, and joined before, the
// members it fills in.
#pragma once
#include <windows.h>

#include <functional>

class RobotThread {
public:
    explicit RobotThread(std::function<void()> work);
    ~RobotThread();

    void Wait();

private:
    static DWORD WINAPI Run(LPVOID self);
    RobotThread(const RobotThread&) = delete;
    RobotThread& operator=(const RobotThread&) = delete;

    std::function<void()> work_;
    HANDLE thread_;
};
