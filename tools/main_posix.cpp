// qorreg's entry point where the command line is UTF-8 bytes already.
#include <cstdio>

#include "commands.h"
#include "output.h"

namespace qorreg {

void WriteOutput(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

}  // namespace qorreg

int main(int argc, char** argv) { return qorreg::Run({argv + 1, argv + argc}); }
