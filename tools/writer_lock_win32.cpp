/*
 * Keeps writers apart across processes with a named mutex. Take does the work: it makes the mutex
 * on first use, waits for it and notes success in held, on which Release and Held rely. TryTake is
 * a Take with no wait. Release keeps the mutex's handle open for the next Take.
 */
#include "kernel_handle_win32.h"
#include "qor/platform.h"
#include "writer_lock.h"

namespace qorreg {

namespace {

// One name for the machine: every session's qorreg writes the same registry.
constexpr wchar_t kName[] = L"Global\\qorreg-registry-writers";

// Cuts each unit to one char, so the text must be ASCII.
std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; *text != 0; ++text) out += static_cast<char>(*text);
    return out;
}

}  // namespace

struct WriterLock::Handle {
    KernelHandle mutex;
    bool held = false;
};

WriterLock::WriterLock() : handle_(std::make_unique<Handle>()) {}

WriterLock::~WriterLock() { Release(); }

std::string WriterLock::Name() { return "the mutex " + Narrow(kName); }

WriterLock::Attempt WriterLock::Take(std::chrono::milliseconds patience, std::string& problem) {
    // Windows lets the owning thread take a mutex again and then wants a release for each time;
    // returning here keeps it to one.
    if (handle_->held) return Attempt::Taken;
    if (!handle_->mutex) {
        handle_->mutex.Reset(CreateMutexW(nullptr, FALSE, kName));
        if (!handle_->mutex) {
            problem = Name() + " cannot be made (error " + std::to_string(GetLastError()) + ")";
            return Attempt::Unavailable;
        }
    }
    // A holder that ended without giving the mutex up left it abandoned: it is then this one's.
    switch (WaitForSingleObject(handle_->mutex.Get(), static_cast<DWORD>(patience.count()))) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:
            handle_->held = true;
            return Attempt::Taken;
        case WAIT_TIMEOUT:
            return Attempt::HeldByAnother;
        default:
            problem = Name() + " cannot be waited for (error " + std::to_string(GetLastError()) + ")";
            return Attempt::Unavailable;
    }
}

WriterLock::Attempt WriterLock::TryTake(std::string& problem) { return Take(std::chrono::milliseconds(0), problem); }

void WriterLock::Release() {
    if (!handle_->held) return;
    // Windows accepts this only from the thread that took the mutex.
    ReleaseMutex(handle_->mutex.Get());
    handle_->held = false;
}

bool WriterLock::Held() const { return handle_->held; }

}  // namespace qorreg
