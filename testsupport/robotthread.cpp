/*
 * Runs a work function on a new thread from construction. Wait joins the thread and closes its
 * handle only once, and the destructor calls Wait, so the thread finishes before the object whose
 * work_ it calls is gone.
 */
#include "robotthread.h"

#include <utility>

RobotThread::RobotThread(std::function<void()> work) : work_(std::move(work)), thread_(nullptr)
{
    thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
}

RobotThread::~RobotThread()
{
    Wait();
}

void RobotThread::Wait()
{
    if (thread_ != nullptr) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
}

DWORD WINAPI RobotThread::Run(LPVOID self)
{
    static_cast<RobotThread*>(self)->work_();
    return 0;
}
