/*
 * Checks a command line against what one command takes, then turns option texts into GUIDs, UTF-16
 * text and the registry to work on. ParseOptions goes through the arguments once, left to right,
 * and stops at the first mistake. It stores values as plain text; GuidArgument and TextArgument
 * convert them later, and SelectRegistry does so for --system. Mistakes are reported where they
 * are found, so callers pass the status on without a message of their own.
 */
#include "options.h"

#include <algorithm>

#include "messages.h"
#include "registry_read.h"

namespace qorreg {

namespace {

// Options that take no value. A name added here also needs its own assignment in ParseOptions, or
// it is accepted without effect.
constexpr const char* kFlags[] = {"json", "regedit4", "help", "trace"};

bool IsFlag(const std::string& name) {
    return std::any_of(std::begin(kFlags), std::end(kFlags), [&name](const char* flag) { return name == flag; });
}

// The pointer leads into options and lives as long as it does. Each value option a CommandShape
// lists needs a line here, since ParseOptions uses the slot unchecked once Takes has accepted the
// name.
std::optional<std::string>* Slot(Options& options, const std::string& name) {
    if (name == "system") return &options.system;
    if (name == "type") return &options.type;
    if (name == "location") return &options.location;
    if (name == "id") return &options.id;
    if (name == "profile") return &options.profile;
    if (name == "registry") return &options.registry;
    return nullptr;
}

bool Takes(const CommandShape& shape, const std::string& name) {
    return name == "help" || name == "registry" || name == "trace" ||
           std::any_of(shape.options.begin(), shape.options.end(), [&name](const char* option) { return name == option; });
}

// Text shown in messages, kept to one line and a readable length.
std::string Shown(const std::string& text) {
    std::string out;
    for (const char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    // 60 bytes are shown whole; 61 become the first 57 and three dots, 60 again.
    return out.size() > 60 ? out.substr(0, 57) + "..." : out;
}

}  // namespace

int ParseOptions(const CommandShape& shape, const std::vector<std::string>& args, Options& out) {
    out.command = shape.name;
    const std::string command = shape.name;
    bool operandsOnly = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (operandsOnly || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (arg == "-h") {
                out.help = true;
                continue;
            }
            // A lone "-" is one character long, so it passes this test and becomes an operand.
            if (!operandsOnly && arg.size() > 1 && arg[0] == '-') {
                return BadCommandLine(command, "unknown option " + Shown(arg) + " for " + command);
            }
            out.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            operandsOnly = true;
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        // Only the first equals sign splits: --location=a=b gives the value "a=b". --id= gives an
        // empty value, which still counts as given.
        if (const size_t equals = name.find('='); equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        // Tested before Takes, which would answer with a plain "unknown option" instead of naming
        // the replacement.
        if (name == "docspaces") {
            return BadCommandLine(command, "--docspaces is now --system ID, the system whose own registry to use");
        }
        if (!Takes(shape, name)) {
            const bool known = IsFlag(name) || Slot(out, name) != nullptr;
            return BadCommandLine(command, (known ? command + " takes no option --" : "unknown option --") + Shown(name));
        }
        if (IsFlag(name)) {
            if (inlineValue) return BadCommandLine(command, "--" + name + " takes no value");
            if (name == "json") out.json = true;
            if (name == "regedit4") out.regedit4 = true;
            if (name == "help") out.help = true;
            if (name == "trace") out.trace = true;
            continue;
        }
        std::optional<std::string>* slot = Slot(out, name);
        // A second value is refused rather than replacing the first; a repeated flag just sets the
        // same bool again.
        if (slot->has_value()) return BadCommandLine(command, "--" + name + " is given twice");
        if (!inlineValue) {
            if (i + 1 >= args.size()) return BadCommandLine(command, "--" + name + " needs a value");
            // The next argument is taken whatever it looks like: in "--id --json" the id is
            // "--json". The increment keeps the loop from reading it again.
            inlineValue = args[++i];
        }
        *slot = *inlineValue;
    }
    // Help comes before the operand counts, so that a command's --help works without its operands.
    if (out.help) return kOk;
    if (out.operands.size() < shape.minOperands) {
        return BadCommandLine(command, command + " needs " + shape.operandsText);
    }
    if (out.operands.size() > shape.maxOperands) {
        // The first operand over the limit: with at most 1 and operands a and b, index 1 names b.
        const std::string extra = Shown(out.operands[shape.maxOperands]);
        return BadCommandLine(command, shape.maxOperands == 0 ? command + " takes no operand, but was given '" + extra + "'"
                                                             : command + " takes " + shape.operandsText + ", and '" + extra +
                                                                   "' is one too many");
    }
    return kOk;
}

std::optional<GUID> GuidArgument(const std::string& command, const std::string& what, const std::string& text) {
    if (auto id = ParseGuidArgument(text)) return id;
    // The status is dropped because nullopt already tells the caller, who returns kBadCommandLine
    // itself as SelectRegistry does.
    BadCommandLine(command, what + " '" + Shown(text) + "' is not a GUID: give its 36 characters, as in " +
                                "07a17521-a626-11d0-b11f-0020af27a837, or the same in braces");
    return std::nullopt;
}

std::optional<Utf16> TextArgument(const std::string& command, const std::string& what, const std::string& text) {
    Utf16 wide;
    if (!Utf8ToUtf16(text, wide)) {
        BadCommandLine(command, what + " is not UTF-8 text");
        return std::nullopt;
    }
    if (const std::string problem = TextProblem(wide, what); !problem.empty()) {
        BadCommandLine(command, problem);
        return std::nullopt;
    }
    return wide;
}

int SelectRegistry(const Options& options, Registry& out) {
    if (!options.system) {
        out = ManagerRegistry();
        return kOk;
    }
    const auto system = GuidArgument(options.command, "--system", *options.system);
    if (!system) return kBadCommandLine;
    std::vector<StoredEntry> entries;
    const Registry manager = ManagerRegistry();
    // Installed systems are looked up in the manager's registry before the system's own is chosen;
    // out stays untouched on each failure.
    const LONG error = ReadRegistry(manager.path, entries);
    // A registry that does not exist yet means that nothing is installed, so it is told apart from
    // one that cannot be read.
    if (error == ERROR_FILE_NOT_FOUND) return Fail("no system " + GuidString(*system) + " is installed: nothing is installed yet");
    if (error != ERROR_SUCCESS) return Fail("cannot read " + manager.title + ": " + StoreProblem(error, false));
    if (EntriesOf(entries, *system, QOR_SERVICE_TYPE_SYSTEM).empty()) {
        return Fail("no system " + GuidString(*system) + " is installed in " + manager.title);
    }
    out = SystemRegistry(*system);
    return kOk;
}

}  // namespace qorreg
