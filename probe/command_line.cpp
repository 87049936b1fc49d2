/*
 * Turns the arguments into printed text and an exit status. A lone recognised option is answered
 * on standard output; everything else falls through to one refusal on standard error, which
 * repeats the usage line that the help text also starts with.
 */
#include "command_line.h"

#include <cstdio>
#include <cstring>

namespace qorprobe {

namespace {

constexpr char kUsage[] = "usage: qorprobe [--help | --version]\n";

constexpr char kHelp[] =
    "\n"
    "Checks an installation end to end: connects the System Manager, decodes two OIID texts with\n"
    "it, takes the first installed system and works through the system's interfaces, printing\n"
    "each value it reads back beside the value expected, with the libraries' trace lines between\n"
    "its own. It exits 0 after \"-->SUCCESSFULLY COMPLETED IntegrationExample<--\", or -1 (255 on\n"
    "POSIX) after its first \"ERROR:\" line. It takes no arguments for its run.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "The registry it reads: natively the store the environment variable QOR_REGISTRY names, else\n"
    "the machine's (qorreg where names it); on Windows the platform's registry. QOR_TRACE moves\n"
    "the libraries' trace lines: stdout (the default), stderr, off, or file:PATH.\n";

}  // namespace

// At least one argument is required, since args[0] is read without a check once count is not 1.
int AnswerCommandLine(int count, char** args) {
    if (count == 1 && (std::strcmp(args[0], "--help") == 0 || std::strcmp(args[0], "-h") == 0)) {
        std::printf("%s%s", kUsage, kHelp);
        // Output is buffered, so a failed write, to a full disk for instance, may show up only at
        // the flush; it then gives 1.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (count == 1 && std::strcmp(args[0], "--version") == 0) {
        std::printf("qorprobe %s\n", QOR_VERSION_TEXT);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    // The first argument that has no place: an unknown one, or any after a known one.
    const bool known = std::strcmp(args[0], "--help") == 0 || std::strcmp(args[0], "-h") == 0 ||
                       std::strcmp(args[0], "--version") == 0;
    // A known option alone has already returned, so args[1] exists here: "--version extra" refuses
    // "extra", while "extra --version" refuses "extra" as args[0].
    const char* refused = known ? args[1] : args[0];
    std::fprintf(stderr, "qorprobe: %s '%s'\n%s(qorprobe --help explains)\n",
                 !known && refused[0] == '-' ? "unknown option" : "unexpected argument", refused, kUsage);
    return kBadCommandLine;
}

}  // namespace qorprobe
