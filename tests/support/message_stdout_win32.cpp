/*
 * Descriptor 1 is pointed at the client end of a message-mode named pipe, and a thread reads the
 * server end, one message for each ReadFile. Restoring the saved descriptor closes the last client
 * handle; ReadFile then fails and the thread ends. That is why the join follows the restore.
 */
#include "message_stdout.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>

namespace qortest {

namespace {
// One name per process: test programs that catch their output run at once.
std::string PipeName() { return "\\\\.\\pipe\\qor-message-stdout-" + std::to_string(GetCurrentProcessId()); }
}  // namespace

MessageStdout::MessageStdout() {
    std::fflush(stdout);
    const std::string pipeName = PipeName();
    HANDLE server = CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                     1, 0, 1 << 16, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) return;
    readPipe_ = server;
    // The client may connect as soon as the pipe instance exists, so no ConnectNamedPipe call
    // comes between.
    HANDLE client = CreateFileA(pipeName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client == INVALID_HANDLE_VALUE) return;
    // Text mode, as the C runtime gives standard output.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(client), _O_TEXT | _O_WRONLY);
    // Without a descriptor the handle still has to be closed directly; once there is one,
    // _close(fd) closes the handle with it.
    if (fd < 0) {
        CloseHandle(client);
        return;
    }
    saved_ = _dup(1);
    // _dup2 answers 0 on success, not the new descriptor as POSIX dup2 does.
    ok_ = saved_ >= 0 && _dup2(fd, 1) == 0;
    _close(fd);  // standard output holds the only writing end
    if (ok_) StartReading();
}

void MessageStdout::StartReading() {
    reading_ = std::thread([this] {
        static char buffer[1 << 16];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(static_cast<HANDLE>(readPipe_), buffer, sizeof buffer, &n, nullptr)) break;  // the writer is gone
            writes_.emplace_back(buffer, n);
        }
    });
}

MessageStdout::~MessageStdout() {
    Restore();
    if (reading_.joinable()) reading_.join();
    if (readPipe_ != nullptr) CloseHandle(static_cast<HANDLE>(readPipe_));
}

void MessageStdout::Restore() {
    // Flushed before the switch, so buffered text still goes into the pipe.
    std::fflush(stdout);
    if (saved_ < 0) return;
    _dup2(saved_, 1);
    _close(saved_);
    saved_ = -1;
}

std::vector<std::string> MessageStdout::Finish() {
    Restore();
    if (reading_.joinable()) reading_.join();
    return std::move(writes_);
}

}  // namespace qortest
