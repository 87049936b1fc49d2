// The command line: a command, its options and its operands. Every option is checked against
// what the command takes, so that a mistyped or misplaced argument is named, not ignored.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "guid.h"
#include "layout.h"

namespace qorreg {

struct Options {
    std::string command;
    std::vector<std::string> operands;
    std::optional<std::string> system, type, location, id, profile, registry;
    bool json = false;
    bool regedit4 = false;
    bool help = false;
    bool trace = false;  // the libraries' trace lines, on standard error
};

// The options each command takes, by their names without the leading dashes; every command also
// takes --help, and the common options --registry FILE and --trace.
struct CommandShape {
    const char* name;
    std::vector<const char*> options;
    size_t minOperands;
    size_t maxOperands;
    const char* operandsText;  // for messages: "KEY", "[FILE]"
};

// Parses args (the command's own, after its name) into out; on a mistake, says what is wrong and
// gives kBadCommandLine, otherwise kOk.
int ParseOptions(const CommandShape& shape, const std::vector<std::string>& args, Options& out);

// A GUID option or operand: the whole 36-character text or its braced form, nothing else.
// Says what is wrong (naming what) and gives nullopt.
std::optional<GUID> GuidArgument(const std::string& command, const std::string& what, const std::string& text);

// A text option: UTF-8, stored as UTF-16, within what the system reads back.
std::optional<Utf16> TextArgument(const std::string& command, const std::string& what, const std::string& text);

// The registry the options select: the System Manager's, or with --system the registry of that
// installed system. Gives kOk, or says why not and gives the exit status.
int SelectRegistry(const Options& options, Registry& out);

}  // namespace qorreg
