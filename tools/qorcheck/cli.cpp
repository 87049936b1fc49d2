/*
 * Turns the command line into one piece of work and its outcome into an exit status. Run first
 * settles where trace lines go, then looks for the two hidden arguments that make this process a
 * checking or listing one, then for help and version, and only then parses ordinary options.
 * CheckOne and CheckInstalled both describe a module with a Target and hand it to CheckModule; the
 * first takes it from the options, the second from registry entries. Reports go to standard
 * output, while refusals and failures to start go to standard error.
 */
#include "cli.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>

#include "checking_process.h"
#include "output.h"
#include "process.h"
#include "report_line.h"
#include "session.h"

namespace qorcheck {

namespace {

// In seconds. The help text spells out both limits, so they change together.
constexpr int kDefaultTimeout = 10;
// ParseSeconds takes at most four digits, so a limit above 9999 needs a change there too.
constexpr int kMostTimeout = 3600;

constexpr char kUsage[] =
    "usage: qorcheck [--type system|docspace|scopefactory|GUID] [--profile TEXT] [--timeout SECONDS] [--json] MODULE\n"
    "       qorcheck --installed [--timeout SECONDS] [--json]\n"
    "       qorcheck --help | --version\n";

// Printed straight after kUsage, hence the empty first line.
constexpr char kHelp[] =
    "\n"
    "Checks a service module against the rules every qor module keeps, calling it as the System\n"
    "Manager's or a System Object's binding calls it: QOR_GetServiceObject with a counting\n"
    "allocator, an owner of the kind that connects a module of that type (the System Manager's\n"
    "kind for a system, a System Object's for the others), the encoding 1000, the locale \"en_US\"\n"
    "and the profile. Each check prints \"PASS name\" or \"FAIL name: what was seen\", then a\n"
    "summary line. Every call runs in a process of its own with a time limit: a crash or a hang\n"
    "fails the check it was in and names the call.\n"
    "\n"
    "  MODULE              the module's path, or a bare file name, found as the binding finds it\n"
    "                      (beside this program first)\n"
    "  --type TYPE         what the module is checked as: system, docspace (the default),\n"
    "                      scopefactory, or a service type's GUID\n"
    "  --profile TEXT      the profile the module is given, as a registry entry's Profile value\n"
    "  --timeout SECONDS   the time each check may take, 1 to 3600 (10 when not given)\n"
    "  --json              one JSON document instead of the lines\n"
    "  --installed         check every module of every entry of the System Manager's registry and\n"
    "                      of each installed system's own registry, as the type its entry names;\n"
    "                      one table: entry, registry, type, module, result, first failure\n"
    "  --help              print this text and exit\n"
    "  --version           print the version and exit\n"
    "\n"
    "The checks: export, entry-null-result, entry-unknown-interface, entry-call, identity,\n"
    "query-null-result, refcount, owner-references, allocator, properties (when the object offers\n"
    "IqorProperties); for a system also system-docspaces, system-result-codes, system-registry;\n"
    "for a scope factory scopefactory-operations.\n"
    "\n"
    "Exit status: 0 every check passed; 1 a check failed (with --installed: a module failed or a\n"
    "registry could not be listed whole); 2 the command line is wrong, or the module does not\n"
    "load or has no entry point (with the loader's reason).\n"
    "\n"
    "The registry read with --installed and by a system's own contracts: natively the store the\n"
    "environment variable QOR_REGISTRY names, else the machine's; on Windows the platform's\n"
    "registry. The libraries' trace lines are off unless QOR_TRACE chooses where they go (stdout\n"
    "is taken as stderr: standard output is qorcheck's own).\n";

// The optional members tell "not given" from any value: --installed refuses a type or profile that
// was given, and CheckOne fills in docspace only when no type was.
struct Options {
    bool installed = false;
    bool json = false;
    int timeout = kDefaultTimeout;
    std::optional<GUID> type;
    std::optional<std::string> profile;
    std::optional<std::string> module;
};

int Refuse(const std::string& why) {
    std::fprintf(stderr, "qorcheck: %s\n%s(qorcheck --help explains)\n", why.c_str(), kUsage);
    return kNotChecked;
}

// Flushed at once because a write error, such as a full disk, may show only when the buffer is
// written out; ferror also catches one that fwrite met earlier.
bool Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// The short names match in any letter case and are tried first. Everything else must be a GUID,
// which lets a type without a short name be checked.
std::optional<GUID> ParseType(const std::string& text) {
    for (const GUID* type : {&QOR_SERVICE_TYPE_SYSTEM, &QOR_SERVICE_TYPE_DOCSPACE, &QOR_SERVICE_TYPE_SCOPEFACTORY}) {
        if (EqualsIgnoringCase(text, TypeName(*type))) return *type;
    }
    return ParseGuid(text);
}

std::optional<int> ParseSeconds(const std::string& text) {
    // Four characters at most keep the value within 9999, so the sum below cannot overflow. "0060"
    // gives 60; "+5" and "5s" fail on a character; "3601" passes the loop and fails the range
    // test.
    if (text.empty() || text.size() > 4) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMostTimeout) return std::nullopt;
    return value;
}

// The options, or the text of what is wrong with them.
std::string ParseOptions(const std::vector<std::string>& args, Options& options) {
    // A repeated option is refused instead of letting the last one win.
    std::set<std::string> seen;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "--type" || arg == "--profile" || arg == "--timeout";
        const bool isOption = takesValue || arg == "--json" || arg == "--installed";
        if (isOption && !seen.insert(arg).second) return arg + " is given twice";
        // Makes the args[++i] reads below stay in range. The value itself is taken as it stands,
        // so "--profile --json" gives the profile "--json" and does not turn JSON on.
        if (takesValue && i + 1 == args.size()) return arg + " needs a value";
        if (arg == "--type") {
            const std::string& value = args[++i];
            options.type = ParseType(value);
            if (!options.type) return "--type '" + value + "' is none of system, docspace, scopefactory, nor a GUID's 36-character text";
        } else if (arg == "--profile") {
            // Converted only to test the text; the result is dropped and the UTF-8 form kept for
            // CheckOne to convert.
            Utf16 checked;
            if (!Utf8ToUtf16(args[i + 1], checked)) return "--profile is not UTF-8 text";
            options.profile = args[++i];
        } else if (arg == "--timeout") {
            const std::string& value = args[++i];
            const auto seconds = ParseSeconds(value);
            if (!seconds) return "--timeout '" + value + "' is not a whole number of seconds from 1 to " + std::to_string(kMostTimeout);
            options.timeout = *seconds;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--installed") {
            options.installed = true;
        } else if (arg == "--help" || arg == "-h" || arg == "--version") {
            // Run answers these when they stand alone, so here they have company.
            return arg + " is given with other arguments";
        } else if (!arg.empty() && arg[0] == '-') {
            // A module whose file name starts with a dash has to be given with a path in front,
            // such as "./-name".
            return "unknown option '" + arg + "'";
        } else if (options.module) {
            return "unexpected argument '" + arg + "': one MODULE is checked at a time";
        } else if (arg.empty()) {
            return "MODULE is empty";
        } else {
            options.module = arg;
        }
    }
    // Tested after the loop because options come in any order: "--type system --installed" and the
    // reverse are both refused. A timeout and --json go with either mode.
    if (options.installed) {
        if (options.module) return "--installed checks the installed modules: no MODULE is given with it";
        if (options.type || options.profile) return "--installed takes each module's type and profile from its entry";
    } else if (!options.module) {
        return "no MODULE to check";
    }
    return {};
}

// The libraries write their trace lines to standard output unless told otherwise; qorcheck's own
// output is there, so they go nowhere, or to standard error when standard output was chosen.
void KeepTraceLinesOffOutput() {
    // An empty variable counts as unset. A value other than "stdout" is left alone, so the user's
    // own choice stands.
    const char* chosen = std::getenv("QOR_TRACE");
    if (chosen == nullptr || *chosen == '\0') {
        QorSetEnvironmentVariable("QOR_TRACE", "off");
    } else if (EqualsIgnoringCase(chosen, "stdout")) {
        QorSetEnvironmentVariable("QOR_TRACE", "stderr");
    }
}

int CheckOne(const Options& options) {
    Target target;
    target.type = options.type.value_or(QOR_SERVICE_TYPE_DOCSPACE);
    // There is no registry entry to name a service here, so the type's default identifier is used.
    target.id = DefaultServiceId(target.type);
    if (options.profile) {
        target.hasProfile = true;
        // The result needs no test, as ParseOptions has refused text that does not convert.
        Utf8ToUtf16(*options.profile, target.profile);
    }
    const ModuleReport report = CheckModule(*options.module, target, options.timeout);
    // With --json even a module that does not load yields a document, with the reason in it. In
    // text mode the reason goes to standard error and standard output stays empty.
    if (options.json) {
        Print(ModuleJson(report));
    } else if (!report.unloadable.empty()) {
        std::fprintf(stderr, "qorcheck: %s does not load: %s\n", options.module->c_str(), report.unloadable.c_str());
    } else {
        Print(ModuleText(report));
    }
    // Tested before the failures are counted: a missing entry point is also a failed export check,
    // and would otherwise give 1 instead of 2.
    if (!report.unloadable.empty() || report.noEntryPoint) return kNotChecked;
    return report.Failed() == 0 ? kAllPassed : kSomeFailed;
}

// hasProfile is carried apart from the text, so an entry with an empty profile stays different
// from one with none.
Target TargetOf(const ListedEntry& entry) {
    Target target;
    target.type = entry.type;
    target.id = entry.id;
    target.hasProfile = entry.hasProfile;
    if (entry.hasProfile) Utf8ToUtf16(entry.profile, target.profile);
    return target;
}

// Works on two levels: each entry of the System Manager's registry is checked, and an entry of the
// system type then has its own registry listed and checked as well. Trouble with a registry is
// collected in problems and does not stop the run, except when the manager's registry cannot be
// reached at all.
int CheckInstalled(const Options& options) {
    qor::ComPtr<IqorSystemManager> manager;
    const HRESULT connected =
        qorConnectSystemManager(0, 0, nullptr, QOR_ENCODING_DEFAULT, nullptr, &IID_IqorSystemManager, manager.PutVoid());
    // A success code with no object is treated as a failure too.
    if (FAILED(connected) || !manager) {
        std::fprintf(stderr, "qorcheck: the System Manager does not connect: %s\n", Code(connected).c_str());
        return kNotChecked;
    }
    qor::ComPtr<IMalloc> allocator;
    manager->GetMalloc(&IID_IMalloc, allocator.PutVoid());
    qor::ComPtr<IqorServiceRegistry> registry = manager.As<IqorServiceRegistry>();
    if (!registry || !allocator) {
        std::fprintf(stderr, "qorcheck: the System Manager offers no registry or no allocator\n");
        return kNotChecked;
    }
    std::vector<ListedEntry> installed;
    const HRESULT listed = ListRegistry(registry.Get(), allocator.Get(), installed);
    std::vector<std::string> problems;
    // A walk that ended badly may still have given entries. They are kept and checked below, and
    // the problem makes the run fail. Only a problem with the store itself ends the run here.
    if (listed != QORRC_AT_ENUM_END) {
        const std::string store = RegistryStoreProblem();
        if (!store.empty()) {
            std::fprintf(stderr, "qorcheck: %s\n", store.c_str());
            return kNotChecked;
        }
        // A registry whose key was never made has no entries.
        if (!(listed == E_ACCESSDENIED && installed.empty())) {
            problems.push_back("the System Manager's registry: FindServiceEntry answered " + Code(listed) + " after " +
                               std::to_string(installed.size()) + " entries");
        }
    }
    // Given back before any module is checked, in the reverse of the order they were obtained. The
    // entries hold their own copies of the texts and need none of the three.
    registry.Reset();
    allocator.Reset();
    manager.Reset();

    std::vector<InstalledRow> rows;
    // Keys of the service entries checked so far, kept across all systems. If two systems share a
    // registry of three entries, three rows come out, under the system listed first. The manager's
    // own entries are not put in.
    std::set<std::string> seen;
    for (const ListedEntry& entry : installed) {
        rows.push_back({entry, "manager", CheckModule(entry.location, TargetOf(entry), options.timeout)});
        // Reached whether or not the system's module passed, so a failing system still has its
        // registry listed.
        if (!IsEqualGUID(entry.type, QOR_SERVICE_TYPE_SYSTEM)) continue;
        std::string problem;
        // The system is connected by the entry's id, while problems and rows name it by the
        // entry's key. Entries that come back along with a problem are still checked.
        const std::vector<ListedEntry> own = ListSystemRegistry(entry.id, options.timeout, problem);
        if (!problem.empty()) problems.push_back("the registry of system " + GuidText(entry.key) + ": " + problem);
        for (const ListedEntry& service : own) {
            // Systems may share one registry: each of its entries is checked once.
            if (!seen.insert(GuidText(service.key)).second) continue;
            rows.push_back({service, GuidText(entry.key), CheckModule(service.location, TargetOf(service), options.timeout)});
        }
    }
    Print(options.json ? InstalledJson(rows, problems) : InstalledText(rows, problems));
    // A registry problem alone gives status 1, even when every row passed. No entries and no
    // problems count as passed.
    bool passed = problems.empty();
    for (const InstalledRow& row : rows) passed = passed && row.report.Passed();
    return passed ? kAllPassed : kSomeFailed;
}

}  // namespace

int Run(const std::vector<std::string>& args) {
    // Comes first so that the setting is in place before this process makes its first library
    // call, in the hidden modes too.
    KeepTraceLinesOffOutput();
    if (!args.empty() && args[0] == kCheckingProcessArgument) return RunCheckingProcess({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == kListingProcessArgument) return RunListingProcess({args.begin() + 1, args.end()});

    // Output that could not be written turns the status into 1.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return Print(std::string(kUsage) + kHelp) ? kAllPassed : kSomeFailed;
    if (args.size() == 1 && args[0] == "--version") return Print("qorcheck " QOR_VERSION_TEXT "\n") ? kAllPassed : kSomeFailed;
    Options options;
    if (const std::string wrong = ParseOptions(args, options); !wrong.empty()) return Refuse(wrong);
    return options.installed ? CheckInstalled(options) : CheckOne(options);
}

}  // namespace qorcheck
