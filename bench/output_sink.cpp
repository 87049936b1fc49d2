/*
 * Redirects descriptor 1 for the lifetime of an object: the constructor keeps a duplicate of it
 * and moves the chosen target over it, and the destructor moves the duplicate back. A pipe target
 * also gets a thread that reads and discards, so writers do not block on a full pipe.
 */
#include "output_sink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_platform.h"

namespace qorbench {

namespace {
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;
}  // namespace

bool OutputSink::StandardErrorCasesWanted() {
    const char* wanted = std::getenv("QOR_BENCH_TRACE_TO_STDERR");
    return wanted != nullptr && std::strcmp(wanted, "1") == 0 && IsPipe(kStandardError);
}

OutputSink::OutputSink(Target target) {
    // Text still buffered belongs to the old target, so it goes out before the descriptor changes.
    std::fflush(stdout);
    saved_ = DuplicateDescriptor(kStandardOutput);
    if (saved_ < 0) return;
    int writeEnd = -1;
    if (target == kNullDevice) {
        writeEnd = OpenNullDevice();
    } else if (target == kStandardError) {
        writeEnd = DuplicateDescriptor(kStandardError);
    } else if (!MakePipe(&readEnd_, &writeEnd)) {
        writeEnd = -1;
    }
    // ok_ stays false here, and the destructor still closes saved_.
    if (writeEnd < 0) return;
    ok_ = MoveDescriptor(writeEnd, kStandardOutput);
    // Standard output now holds the only writing end of a pipe of ours: restoring it ends the drain.
    CloseDescriptor(writeEnd);
    if (ok_ && readEnd_ >= 0) {
        drain_ = std::thread([fd = readEnd_] {
            static char buffer[1 << 16];
            while (ReadDescriptor(fd, buffer, sizeof buffer) > 0) {
            }
        });
    }
}

OutputSink::~OutputSink() {
    std::fflush(stdout);
    if (saved_ >= 0) {
        MoveDescriptor(saved_, kStandardOutput);
        CloseDescriptor(saved_);
    }
    // Joining comes after the restore, which gives the thread its end of file, and before the
    // descriptor it reads is closed.
    if (drain_.joinable()) drain_.join();
    CloseDescriptor(readEnd_);
}

}  // namespace qorbench
