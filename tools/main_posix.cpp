// qorreg's entry point where the command line is UTF-8 bytes already.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "output.h"

namespace qorreg {

bool WriteOutput(std::string_view bytes, std::string& problem) {
    errno = 0;
    // What the libraries wrote before goes first; a stream that refused it refuses this too.
    const bool written = std::fflush(stdout) == 0 && std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
                         std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!written) problem = errno != 0 ? std::strerror(errno) : "the stream reports an error";
    return written;
}

}  // namespace qorreg

int main(int argc, char** argv) { return qorreg::Run({argv + 1, argv + argc}); }
