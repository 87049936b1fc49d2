/*
 * The constructor puts one end of a sequenced-packet socket pair in the place of descriptor 1, and
 * a thread collects each packet from the other end. Restoring the saved descriptor closes the last
 * writing end, which lets the thread finish, so joining has to come after it.
 */
#include "message_stdout.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace qortest {

MessageStdout::MessageStdout() {
    std::fflush(stdout);
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) return;
    reader_ = ends[0];
    saved_ = dup(1);
    ok_ = saved_ >= 0 && dup2(ends[1], 1) >= 0;
    close(ends[1]);  // standard output holds the only writing end
    if (ok_) StartReading();
}

void MessageStdout::StartReading() {
    reading_ = std::thread([this] {
        static char buffer[1 << 16];
        for (;;) {
            const ssize_t n = recv(reader_, buffer, sizeof buffer, 0);
            if (n <= 0) break;  // every writing end is closed
            writes_.emplace_back(buffer, static_cast<size_t>(n));
        }
    });
}

MessageStdout::~MessageStdout() {
    Restore();
    if (reading_.joinable()) reading_.join();
    if (reader_ >= 0) close(reader_);
}

void MessageStdout::Restore() {
    // Flushed while descriptor 1 still leads to the socket, so text left in the stream's buffer is
    // captured too.
    std::fflush(stdout);
    if (saved_ < 0) return;
    dup2(saved_, 1);
    close(saved_);
    // After this a second call, as from the destructor after Finish, only flushes.
    saved_ = -1;
}

std::vector<std::string> MessageStdout::Finish() {
    Restore();
    if (reading_.joinable()) reading_.join();
    return std::move(writes_);
}

}  // namespace qortest
