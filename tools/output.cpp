/*
 * Turns a refused write to standard output into a message on standard error and a failing status.
 */
#include "output.h"

#include "messages.h"

namespace qorreg {

int PutOutput(std::string_view bytes, const std::string& leaves) {
    std::string problem;
    if (WriteOutput(bytes, problem)) return kOk;
    return Fail("cannot write to standard output: " + problem + (leaves.empty() ? "" : "; " + leaves));
}

}  // namespace qorreg
