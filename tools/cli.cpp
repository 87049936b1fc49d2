// The command line: which command, its help, its options.
#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "check_steps.h"
#include "commands.h"
#include "example_install.h"
#include "machine.h"
#include "messages.h"
#include "output.h"
#include "sync.h"
#include "text.h"
#include "unfinished_import.h"

namespace qorreg {

namespace {

// Printed with StoreHelp() after it, which is where the "(below)" of --registry points. The list
// of commands is kept by hand beside kCommands, so a new command needs a line in both; check-steps
// is left out because only check is meant to run it.
constexpr char kOverview[] =
    "usage: qorreg [--registry FILE] [--trace] COMMAND [OPTIONS]\n"
    "       qorreg help [COMMAND] | --help | --version\n"
    "\n"
    "Lists, checks, publishes and moves the entries of qor's service registries: the System\n"
    "Manager's (installed systems), or with --system ID the registry of that installed system\n"
    "(its document spaces and scope factory).\n"
    "\n"
    "commands:\n"
    "  list               the entries of a registry (--json for scripts)\n"
    "  show               one entry, every value (--json for scripts)\n"
    "  publish            publish an entry through the system's own interfaces; prints its key\n"
    "  unpublish          take an entry out through the system's own interfaces\n"
    "  check              what would stop each entry from working, one line each\n"
    "  export             a registry in the registry editor's text format\n"
    "  import             entries from a file in the registry editor's text format\n"
    "  install-example    the example system, its document spaces and scope factory\n"
    "  uninstall-example  the example's entries out again\n"
    "  sync               the entries of the drop-in .reg files of the installation's folders\n"
    "  where              the registry store in use\n"
    "  help COMMAND       what COMMAND --help says\n"
    "\n"
    "Every command takes, before it or after it:\n"
    "  --registry FILE    the registry store file to use, where there is one to choose (below)\n"
    "  --trace            the libraries' trace lines, on standard error\n"
    "\n"
    "Standard output holds each command's own output and nothing else: a list, an entry, an\n"
    "export, the key publish prints (key=$(qorreg publish ...) gives exactly the key). The\n"
    "libraries' trace lines are off unless --trace is given. qorreg's own messages go to standard\n"
    "error, each line beginning \"qorreg: \". Exit status: 0 done, 1 failed (or check found\n"
    "problems), 2 the command line is wrong.\n";

// What every command's help ends with.
constexpr char kCommonOptions[] =
    "\n"
    "Common options: --registry FILE, the registry store to use (qorreg where names the one in\n"
    "use); --trace, the libraries' trace lines on standard error.\n";

// One row of kCommands. Run checks the arguments against shape before it calls run, so a command
// receives options that already fit its row.
struct Command {
    CommandShape shape;
    // Its result becomes the exit status of the program.
    int (*run)(const Options&);
    // Holds only the command's own part: ShowHelp and Run both add kCommonOptions when they print
    // it, so the common options need no mention here.
    const char* help;
    bool writes;  // changes a registry: an unfinished import must be undone first
};

// The table needs functions that take Options; these two commands have no options of their own,
// and Run has already applied the common ones by the time they are called.
int InstallExampleCommand(const Options&) { return InstallExample(); }
int UninstallExampleCommand(const Options&) { return UninstallExample(); }

// A shape gives the command's name, the options it takes besides the common ones, the fewest and
// the most operands, and the words for those operands. Export has 0 and 1, so it must look whether
// a FILE was given; show has 1 and 1, which is why Show reads operands[0] without looking. The
// largest size_t, written in two ways below, means no upper limit. Names must be unique, since the
// first row that matches is the one used.
const Command kCommands[] = {
    {{"list", {"system", "json"}, 0, 0, "no operand"},
     List,
     "usage: qorreg list [--system ID] [--json]\n"
     "\n"
     "The entries of the System Manager's registry, or with --system ID of that installed\n"
     "system's own registry: each entry's key, identifier, type (system, docspace, scopefactory\n"
     "or the type's GUID), module location and profile. --json gives a JSON array of the entries,\n"
     "each an object as show --json gives it.\n"
     "The registry is read with the platform's registry calls.\n", false},
    {{"show", {"system", "json"}, 1, 1, "KEY"},
     Show,
     "usage: qorreg show [--system ID] [--json] KEY\n"
     "\n"
     "Every value of the entry KEY, as stored. --json gives one JSON object with the members\n"
     "list --json gives for each entry:\n"
     "  key         the entry's key (string)\n"
     "  id          ServiceObjectID (string)\n"
     "  type        ServiceObjectTypeID: system, docspace, scopefactory or the type's GUID (string)\n"
     "  profile     Profile (string)\n"
     "  moduleType  ModuleTypeID (string)\n"
     "  location    ModuleLocation (string)\n"
     "  encoding    CharSetEncodingID (number)\n"
     "Each is null when the value is missing, is not text, or (encoding) is not a whole number.\n", false},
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
     "The new entry's key is all that goes to standard output: key=$(qorreg publish ...). When the\n"
     "module does not load now, a warning on standard error says why; the entry is published all\n"
     "the same (the system loads the module when a client connects it, so it may be installed\n"
     "later). qorreg check says the same of every entry.\n"
     "\n"
     "qorreg processes take turns at the check and the write: of several qorreg publish --id of one\n"
     "identifier and type at once, one publishes and the others are refused. Other programs that\n"
     "publish through the system's interfaces are not covered by this: they take no turns.\n", true},
    {{"unpublish", {"system"}, 1, 1, "KEY"},
     Unpublish,
     "usage: qorreg unpublish [--system ID] KEY\n"
     "\n"
     "Takes out the entry KEY (the key publish printed, or list shows first) through the system's\n"
     "own interfaces. Given an entry's identifier instead, it names that entry's key.\n", true},
    {{"check", {"system"}, 0, 0, "no operand"},
     Check,
     "usage: qorreg check [--system ID]\n"
     "\n"
     "For every entry of the registry, what would stop it from working, one line each: values\n"
     "missing or not as the system writes them, a module that does not load (with the loader's\n"
     "own reason) or lacks the QOR_GetServiceObject export, a system (or, with --system, a\n"
     "document space or the default scope factory) that refuses to connect, entries of one\n"
     "identifier and type, a subkey whose name is not a key's GUID text. Exit status 1 when\n"
     "anything is wrong. Modules are loaded and services connected in processes of check's own.\n", false},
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

// The common options given before the command: --registry FILE (or --registry=FILE) and --trace.
bool IsCommonOption(const std::string& arg) { return arg == "--trace" || arg.rfind("--registry=", 0) == 0; }

// Serves help, help COMMAND and a bare --help. It touches neither the registry store nor the trace
// setting, so help is there even when the store cannot be used.
int ShowHelp(const std::vector<std::string>& topics) {
    const std::string overview = kOverview + std::string("\n") + StoreHelp();
    if (topics.empty()) return PutOutput(overview);
    // The second topic is the one named, being the first that is too many: "help list show"
    // complains about 'show'.
    if (topics.size() > 1) return BadCommandLine("", "help takes one COMMAND, and '" + MessageText(topics[1]) + "' is one too many");
    // The search covers the whole table, so "help check-steps" answers although the overview does
    // not list that command.
    for (const Command& command : kCommands) {
        // One side has to be a std::string: two character pointers cannot be added.
        if (topics[0] == command.shape.name) return PutOutput(command.help + std::string(kCommonOptions));
    }
    return BadCommandLine("", "help: unknown command '" + MessageText(topics[0]) + "'");
}

// The libraries' trace lines: off, so that standard output holds only the command's own output,
// or with --trace on standard error. Programs this one starts inherit the choice.
int ChooseTraceOutput(bool trace) {
    const HRESULT hr = qorSetTraceOutput(trace ? "stderr" : "off");
    // Only S_OK counts as done; another success code is also refused, since the trace lines might
    // then still mix with output that scripts read.
    if (hr == S_OK) return kOk;
    return Fail("cannot keep the libraries' trace lines off standard output: qorSetTraceOutput answers " + CodeText(hr));
}

}  // namespace

// Splits the words into common options, command name and the command's own arguments, then finds
// the row in kCommands and prepares everything it relies on: options parsed, store chosen, trace
// lines directed, unfinished import dealt with. Each of these steps can end the run with its own
// exit status, and the command's function is called only after all of them.
int Run(const std::vector<std::string>& given) {
    // The common options may come before the command: they are then taken as the command's.
    std::vector<std::string> leading;
    size_t at = 0;
    while (at < given.size()) {
        // The option and its value are taken together, so that the value is not mistaken for the
        // command. For "--registry my.store --trace list --json", at goes from 0 to 2 to 3, and
        // given[3], "list", is the command.
        if (given[at] == "--registry" && at + 1 < given.size()) {
            leading.insert(leading.end(), {given[at], given[at + 1]});
            at += 2;
        } else if (IsCommonOption(given[at])) {
            leading.push_back(given[at++]);
        } else {
            // The first word that is not a common option is taken as the command, whatever it is;
            // a wrong one is reported at the end of this function.
            break;
        }
    }
    // Reached with no words at all, or with common options only; the message names the last of
    // those so that the user sees where the command was expected.
    if (at == given.size()) {
        Say(leading.empty() ? "no command given" : "no command given after " + leading.back());
        // The usage goes to standard error here because it was not asked for: standard output may
        // be captured by a script, and help that is asked for goes there through PutOutput.
        std::fputs((kOverview + std::string("\n") + StoreHelp()).c_str(), stderr);
        return kBadCommandLine;
    }
    const std::string& name = given[at];
    // When the command is the last word the range is empty, and so is args.
    std::vector<std::string> args(given.begin() + static_cast<std::ptrdiff_t>(at) + 1, given.end());
    // These words are handled before the table is searched, so a command of the same name in
    // kCommands would not be reached. Common options given before them have no effect.
    if (name == "--help" || name == "-h") return ShowHelp({});
    if (name == "help") return ShowHelp(args);
    if (name == "--version") {
        if (!args.empty()) return BadCommandLine("", "--version takes nothing after it, but was given '" + MessageText(args[0]) + "'");
        return PutOutput("qorreg " QOR_VERSION_TEXT "\n");
    }
    // Put in front, the leading options are parsed exactly like those given after the command: the
    // example above becomes "--registry my.store --trace --json".
    args.insert(args.begin(), leading.begin(), leading.end());
    for (const Command& command : kCommands) {
        if (name != command.shape.name) continue;
        Options options;
        // ParseOptions has already told the user what is wrong when it gives a status other than
        // 0, so the status is simply passed on.
        if (int status = ParseOptions(command.shape, args, options)) return status;
        // Answered before the store is chosen or an unfinished import is looked at, so asking for
        // help changes nothing in a registry.
        if (options.help) return PutOutput(command.help + std::string(kCommonOptions));
        // The store must be chosen before FinishUnfinishedImport and the command itself, so that
        // both work on the file the user named.
        if (options.registry) {
            if (int status = UseStoreFile(command.shape.name, *options.registry)) return status;
        }
        // Has to come before the command runs: a trace line written earlier could land in the
        // middle of its standard output.
        if (int status = ChooseTraceOutput(options.trace)) return status;
        // check's own processes come after check made sure of that.
        const bool checking = name == kStepsCommand;
        if (!checking && FinishUnfinishedImport(command.writes) != kOk) {
            // The command is not run on a registry that may still hold half an import. What went
            // wrong in detail is left to FinishUnfinishedImport; this line says which command was
            // given up.
            return Fail("cannot " + name + ": what an unfinished import left must be taken out first");
        }
        return command.run(options);
    }
    // No row had exactly this name; the comparison is case-sensitive, so "List" ends here too.
    return BadCommandLine("", "unknown command '" + name + "'");
}

}  // namespace qorreg
