/*
 * Runs one module's checks, or the walk of one system's registry, as a process of its own and
 * tells of its progress in WriteReport lines. A check is announced with "begin" before it runs and
 * closed with "pass", "fail" or "skip", so a run that breaks off leaves the check it was in as the
 * last one begun. A run that gets through ends with "done"; one that cannot go on ends with
 * "unloadable" or "unlisted" and the reason. The exit status is 2 only for arguments that do not
 * parse; other troubles are reported in the lines, with status 0.
 */
#include "checking_process.h"

#include <cstdlib>

#include "checks.h"
#include "listing.h"
#include "process.h"
#include "report_line.h"

namespace qorcheck {

namespace {

struct Request {
    Target target;
    size_t from = 0;
    std::string module;
};

// The last argument is always the module, even if it looks like an option, so an option seen
// before it has a value to read and ++i stays in range. With only "--type" and a GUID, the GUID is
// used up as the value, no module is set and the request is refused.
bool ParseRequest(const std::vector<std::string>& args, Request& request) {
    bool typed = false, identified = false, started = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool last = i + 1 == args.size();
        if (last) {
            request.module = arg;
        } else if (arg == "--type" || arg == "--id") {
            const auto id = ParseGuid(args[++i]);
            if (!id) return false;
            (arg == "--type" ? request.target.type : request.target.id) = *id;
            (arg == "--type" ? typed : identified) = true;
        } else if (arg == "--profile") {
            request.target.hasProfile = true;
            if (!Utf8ToUtf16(args[++i], request.target.profile)) return false;
        } else if (arg == "--from") {
            // Text that is no number gives 0, which means a run from the export step on.
            request.from = std::strtoul(args[++i].c_str(), nullptr, 10);
            started = true;
        } else {
            return false;
        }
    }
    // The profile is the only part that may be left out.
    return typed && identified && started && !request.module.empty();
}

}  // namespace

int RunCheckingProcess(const std::vector<std::string>& args) {
    BecomeCheckingProcess();
    Request request;
    if (!ParseRequest(args, request)) {
        WriteReport("unloadable the checking process was started with arguments it does not take");
        return 2;
    }
    Utf16 module;
    if (!Utf8ToUtf16(request.module, module)) {
        WriteReport("unloadable the module's name is not UTF-8 text");
        return 0;
    }
    qor::Library library;
    if (!library.Load(module.c_str())) {
        WriteReport("unloadable " + OneLine(LoaderReason()));
        return 0;
    }
    const auto entry = library.Symbol<QOR_GETSERVICEOBJECT>(QOR_GETSERVICEOBJECT_NAME);
    const std::vector<const CheckDefinition*> checks = ChecksFor(request.target.Which());
    // Only a run from 0 reports on export. A run that starts later takes that step as already
    // reported, so a missing entry point there is "unloadable" and not a second export failure.
    if (request.from == 0) {
        WriteReport("begin export");
        if (entry == nullptr) {
            WriteReport("fail export " + OneLine(MissingExportReason(library.Get())));
            WriteReport("done");
            return 0;
        }
        WriteReport("pass export");
    } else if (entry == nullptr) {
        WriteReport("unloadable " + OneLine(MissingExportReason(library.Get())));
        return 0;
    }
    // A bound module stays loaded until the process ends, as the binding keeps it.
    library.Detach();

    Session session(request.target, entry);
    // The index counts in the list for this kind, not in the whole table. Entry 0 is export, whose
    // run is null, so a run from 0 starts its loop at 1. From 4 starts at "identity", and a number
    // past the end writes only "done".
    for (size_t i = request.from == 0 ? 1 : request.from; i < checks.size(); ++i) {
        const CheckDefinition& check = *checks[i];
        WriteReport(std::string("begin ") + check.name);
        const Verdict verdict = check.run(session);
        switch (verdict.state) {
            case Verdict::Pass: WriteReport(std::string("pass ") + check.name); break;
            case Verdict::Fail: WriteReport(std::string("fail ") + check.name + " " + OneLine(verdict.text)); break;
            case Verdict::NotApplicable: WriteReport(std::string("skip ") + check.name + " " + OneLine(verdict.text)); break;
        }
    }
    WriteReport("done");
    return 0;
}

int RunListingProcess(const std::vector<std::string>& args) {
    BecomeCheckingProcess();
    const auto id = args.size() == 1 ? ParseGuid(args[0]) : std::nullopt;
    if (!id) {
        WriteReport("unlisted the listing process was started with arguments it does not take");
        return 2;
    }
    qor::ComPtr<IqorSystemManager> manager;
    HRESULT hr = qorConnectSystemManager(0, 0, nullptr, QOR_ENCODING_DEFAULT, nullptr, &IID_IqorSystemManager, manager.PutVoid());
    if (FAILED(hr) || !manager) {
        WriteReport("unlisted the System Manager does not connect: " + Code(hr));
        return 0;
    }
    qor::ComPtr<IMalloc> allocator;
    manager->GetMalloc(&IID_IMalloc, allocator.PutVoid());
    qor::ComPtr<IqorSystem> system;
    // A "call" line goes out before the call it names, so if the call never returns, the last line
    // says where it stopped.
    WriteReport("call ConnectSystem of the System Manager");
    hr = manager->ConnectSystem(&*id, nullptr, &IID_IqorSystem, system.PutVoid());
    if (FAILED(hr) || !system) {
        WriteReport("unlisted the System Manager's ConnectSystem answered " + Code(hr));
        return 0;
    }
    WriteReport("call QueryInterface(IqorServiceRegistry) of the connected system");
    qor::ComPtr<IqorServiceRegistry> registry = system.As<IqorServiceRegistry>();
    if (!registry) {
        WriteReport("unlisted the connected system offers no IqorServiceRegistry");
        return 0;
    }
    std::vector<ListedEntry> entries;
    WriteReport("call FindServiceEntry of the system's registry");
    hr = ListRegistry(registry.Get(), allocator.Get(), entries);
    // Entries read before a failure are sent too, ahead of the "unlisted" line that tells how many
    // there were.
    for (const ListedEntry& entry : entries) WriteReport("entry " + EntryLine(entry));
    // A registry whose key was never made has no entries.
    if (hr != QORRC_AT_ENUM_END && !(hr == E_ACCESSDENIED && entries.empty())) {
        WriteReport("unlisted FindServiceEntry of the system's registry answered " + Code(hr) + " after " +
                    std::to_string(entries.size()) + " entries");
        return 0;
    }
    WriteReport("call Release of the connected system");
    // Released by hand, so that both releases happen after their "call" line and before "done";
    // left to the destructors, they would run after the listing had been declared finished.
    registry.Reset();
    system.Reset();
    WriteReport("done");
    return 0;
}

}  // namespace qorcheck
