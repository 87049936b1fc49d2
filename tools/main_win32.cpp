// qorreg's entry point on Windows: the command line comes as UTF-16 and is taken as UTF-8, and
// data goes to standard output in binary, so that exported files keep their bytes.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "output.h"
#include "text.h"

namespace qorreg {

bool WriteOutput(std::string_view bytes, std::string& problem) {
    errno = 0;
    // What the libraries wrote before goes first; a stream that refused it refuses this too.
    bool written = std::fflush(stdout) == 0;
    const int mode = _setmode(_fileno(stdout), _O_BINARY);
    written = written && std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0 &&
              !std::ferror(stdout);
    if (mode != -1) _setmode(_fileno(stdout), mode);
    if (!written) problem = errno != 0 ? std::strerror(errno) : "the stream reports an error";
    return written;
}

}  // namespace qorreg

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string utf8;
        // An unpaired surrogate has no UTF-8 form: it becomes U+FFFD, which no argument is.
        if (!qorreg::Utf16ToUtf8(argv[i], utf8)) utf8 = qorreg::DisplayText(argv[i]);
        args.push_back(std::move(utf8));
    }
    return qorreg::Run(args);
}
