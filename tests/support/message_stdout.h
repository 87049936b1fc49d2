// Standard output caught write by write: the descriptor points at a channel that keeps the
// boundary of every write (natively a sequenced-packet socket, on Windows a message-mode pipe),
// so a test sees how the text reached the operating system and not only what it was.
#pragma once

#include <string>
#include <thread>
#include <vector>

namespace qortest {

class MessageStdout {
public:
    // Flushes the stream, then points standard output at the channel.
    MessageStdout();
    // Restores standard output if Finish did not.
    ~MessageStdout();
    MessageStdout(const MessageStdout&) = delete;
    MessageStdout& operator=(const MessageStdout&) = delete;

    bool Ok() const { return ok_; }
    // Flushes the stream, restores standard output and returns each write's bytes, in order
    // (the Windows C runtime's line ends as it wrote them, "\r\n").
    std::vector<std::string> Finish();

private:
    void Restore();
    // Reads the channel until its writing end is gone: the channel holds only so much.
    void StartReading();

    bool ok_ = false;
    int saved_ = -1;
    int reader_ = -1;           // natively the socket's reading end
    void* readPipe_ = nullptr;  // on Windows the pipe's server end
    std::thread reading_;
    std::vector<std::string> writes_;
};

}  // namespace qortest
