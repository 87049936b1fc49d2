// The command line: which command, its help, its options.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "check_steps.h"
#include "commands.h"
#include "example_install.h"
#include "machine.h"
#include "messages.h"
#include "output.h"
#include "sync.h"
#include "unfinished_import.h"

namespace qorreg {

namespace {

constexpr char kOverview[] =
    "usage: qorreg COMMAND [OPTIONS]\n"
    "\n"
    "Lists, checks, publishes and moves the entries of qor's service registries: the System\n"
    "Manager's (installed systems), or with --system ID the registry of that installed system\n"
    "(its document spaces and scope factory).\n"
    "\n"
    "commands:\n"
    "  list               the entries of a registry (--json for scripts)\n"
    "  show               one entry, every value\n"
    "  publish            publish an entry through the system's own interfaces; prints its key\n"
    "  unpublish          take an entry out through the system's own interfaces\n"
    "  check              what would stop each entry from working, one line each\n"
    "  export             a registry in the registry editor's text format\n"
    "  import             entries from a file in the registry editor's text format\n"
    "  install-example    the example system, its document spaces and scope factory\n"
    "  uninstall-example  the example's entries out again\n"
    "  sync               the entries of the drop-in .reg files of the installation's folders\n"
    "  where              the registry store in use\n"
    "\n"
    "qorreg COMMAND --help tells more. qorreg's own messages go to standard error, each line\n"
    "beginning \"qorreg: \"; the libraries' trace lines go to standard output. Exit status: 0 done,\n"
    "1 failed (or check found problems), 2 the command line is wrong.\n";

struct Command {
    CommandShape shape;
    int (*run)(const Options&);
    const char* help;
    bool writes;  // changes a registry: an unfinished import must be undone first
};

int InstallExampleCommand(const Options&) { return InstallExample(); }
int UninstallExampleCommand(const Options&) { return UninstallExample(); }

const Command kCommands[] = {
    {{"list", {"system", "json"}, 0, 0, "no operand"},
     List,
     "usage: qorreg list [--system ID] [--json]\n"
     "\n"
     "The entries of the System Manager's registry, or with --system ID of that installed\n"
     "system's own registry: each entry's key, identifier, type (system, docspace, scopefactory\n"
     "or the type's GUID), module location and profile. --json gives the same as a JSON array of\n"
     "objects with the members key, id, type, location and profile (null when missing).\n"
     "The registry is read with the platform's registry calls, so standard output holds nothing\n"
     "but the list.\n", false},
    {{"show", {"system", "json"}, 1, 1, "KEY"},
     Show,
     "usage: qorreg show [--system ID] [--json] KEY\n"
     "\n"
     "Every value of the entry KEY, as stored.\n", false},
    {{"publish", {"system", "type", "location", "id", "profile"}, 0, 0, "no operand"},
     Publish,
     "usage: qorreg publish [--system ID] --type TYPE --location FILE [--id GUID] [--profile TEXT]\n"
     "\n"
     "Publishes an entry through the System Manager's registry interface, or with --system ID\n"
     "through that connected system's own. TYPE is system, docspace, scopefactory or a GUID.\n"
     "FILE names the service module as the loader finds it (a bare file name is looked for beside\n"
     "the program first). Without --id the entry's identifier is its key. Texts are UTF-8 and are\n"
     "stored as UTF-16; the system reads back at most 248 UTF-16 units of each. An entry of the\n"
     "same identifier and type must not be there already.\n"
     "\n"
     "qorreg processes take turns at the check and the write: of several qorreg publish --id of one\n"
     "identifier and type at once, one publishes and the others are refused. Other programs that\n"
     "publish through the system's interfaces are not covered by this: they take no turns.\n"
     "\n"
     "The new entry's key is the last line on standard output, after the libraries' trace lines.\n", true},
    {{"unpublish", {"system"}, 1, 1, "KEY"},
     Unpublish,
     "usage: qorreg unpublish [--system ID] KEY\n"
     "\n"
     "Takes out the entry KEY through the system's own interfaces.\n", true},
    {{"check", {"system"}, 0, 0, "no operand"},
     Check,
     "usage: qorreg check [--system ID]\n"
     "\n"
     "For every entry of the registry, what would stop it from working, one line each: values\n"
     "missing or not as the system writes them, a module the loader does not find or that lacks\n"
     "the QOR_GetServiceObject export, a system (or, with --system, a document space or the\n"
     "default scope factory) that refuses to connect, entries of one identifier and type, a\n"
     "subkey whose name is not a key's GUID text. Exit status 1 when anything is wrong.\n"
     "Connecting systems writes the libraries' trace lines to standard output.\n", false},
    {{"export", {"system", "regedit4"}, 0, 1, "[FILE]"},
     Export,
     "usage: qorreg export [--system ID] [--regedit4] [FILE]\n"
     "\n"
     "The registry in the registry editor's text format, to FILE (written whole or not at all) or\n"
     "to standard output: \"Windows Registry Editor Version 5.00\" in UTF-16LE with a byte-order\n"
     "mark, as the registry editor writes it, or with --regedit4 \"REGEDIT4\" in Windows-1252.\n", false},
    {{"import", {}, 1, 1, "FILE"},
     Import,
     "usage: qorreg import FILE\n"
     "\n"
     "Writes the entries of FILE, a file in the registry editor's text format (\"Windows Registry\n"
     "Editor Version 5.00\" in UTF-16LE or UTF-8, or \"REGEDIT4\" in Windows-1252), keys kept.\n"
     "The whole file is checked first; an entry present already must be the same entry. On any\n"
     "error nothing at all is written, and the message names the file's line. A file larger than\n"
     "16 MiB is refused unread.\n"
     "\n"
     "An import is all or nothing: it keeps a record of what it writes until it is done, and an\n"
     "import that could not finish (killed, or the disk full) is taken out again by the next qorreg\n"
     "run, whatever its command, which says so.\n", true},
    {{kStepsCommand, {"system"}, 1, static_cast<size_t>(-1), "STEP..."},
     CheckSteps,
     "usage: qorreg check-steps [--system ID] STEP...\n"
     "\n"
     "The process in which check loads modules and connects services, so that one that crashes or\n"
     "hangs ends it rather than check. Not for use by hand.\n", false},
    {{"install-example", {}, 0, 0, "no operand"},
     InstallExampleCommand,
     "usage: qorreg install-example\n"
     "\n"
     "Publishes what is missing of the example system, its document spaces and scope factory.\n", true},
    {{"uninstall-example", {}, 0, 0, "no operand"},
     UninstallExampleCommand,
     "usage: qorreg uninstall-example\n"
     "\n"
     "Takes out the example's entries, recognised by identifier, type and module, and nothing else.\n", true},
    {{"sync", {}, 0, SIZE_MAX, "[DIR...]"}, Sync, kSyncHelp, true},
    {{"where", {}, 0, 0, "no operand"}, Where, kWhereHelp, false},
};

}  // namespace

int Run(const std::vector<std::string>& given) {
    // --registry FILE may come before the command as well: it is then taken as the command's.
    std::vector<std::string> args = given;
    if (const size_t n = args.empty() || args[0].rfind("--registry", 0) != 0 ? 0 : args[0] == "--registry" ? 2 : 1;
        n != 0 && args.size() > n) {
        std::rotate(args.begin(), args.begin() + n, args.begin() + n + 1);
    }
    if (args.empty()) {
        Say("no command given");
        std::fputs((kOverview + std::string("\n") + StoreHelp()).c_str(), stderr);
        return kBadCommandLine;
    }
    const std::string& name = args[0];
    if (name == "--help" || name == "-h" || name == "help") {
        return PutOutput(kOverview + std::string("\n") + StoreHelp());
    }
    for (const Command& command : kCommands) {
        if (name != command.shape.name) continue;
        Options options;
        if (int status = ParseOptions(command.shape, {args.begin() + 1, args.end()}, options)) return status;
        if (options.registry && !options.help) {
            if (int status = UseStoreFile(command.shape.name, *options.registry)) return status;
        }
        if (options.help) {
            return PutOutput(command.help);
        }
        // check's own processes come after check made sure of that.
        const bool checking = name == kStepsCommand;
        if (!checking && FinishUnfinishedImport(command.writes) != kOk) {
            return Fail("cannot " + name + ": what an unfinished import left must be taken out first");
        }
        return command.run(options);
    }
    return BadCommandLine("", "unknown command '" + name + "'");
}

}  // namespace qorreg
