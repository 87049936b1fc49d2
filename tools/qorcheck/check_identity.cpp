// Identity: one IUnknown pointer from every interface, the same over calls; QueryInterface
// reflexive, symmetric and transitive over what the object offers (every offered interface
// reaches every other, and none reaches what the object refuses); a refusal leaves the result
// null; a null result pointer refused without a crash.
#include "checks.h"

namespace qorcheck {

namespace {

// The pointer is typed as IUnknown but is the very one handed out for iid. Every COM interface
// begins with the IUnknown methods, so a QueryInterface through it goes through that particular
// interface. The held reference keeps it valid for as long as the entry lives.
struct Offered {
    GUID iid;
    qor::ComPtr<IUnknown> pointer;
};

// One QueryInterface with the result pointer watched. problem is set when the call broke the
// rules of its answer; a reference handed out is held in found.
HRESULT Query(Session& session, Environment& env, IUnknown* through, const std::string& throughName, const GUID& iid,
              qor::ComPtr<IUnknown>& found, std::string& problem) {
    void* out = Sentinel();
    const std::string call = "QueryInterface(" + InterfaceName(iid) + ") through " + throughName;
    session.Calling(env, call);
    const HRESULT hr = through->QueryInterface(iid, &out);
    // Whatever found held before is released whether or not the call succeeded, so after a refusal
    // found is empty and callers can test it alone.
    found.Reset();
    if (SUCCEEDED(hr)) {
        if (out == nullptr || out == Sentinel()) {
            problem = call + " answered " + Code(hr) + " but handed out no interface";
            return hr;
        }
        // QueryInterface has already added the reference, so it is adopted, not added to. This
        // comes before the test for S_OK, so the reference is held even when the success code is a
        // wrong one such as S_FALSE; found and problem are then both set.
        found = qor::ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(out));
        if (hr != S_OK) problem = call + " answered " + Code(hr) + ", a success other than S_OK";
        return hr;
    }
    // A refusal that sets the result to null is a proper answer and leaves problem untouched.
    // Since problem is never cleared here, callers pass in a string that is still empty if they
    // want to judge this call alone.
    if (out == Sentinel()) {
        problem = call + " answered " + Code(hr) + " and left the result as it was, not null";
    } else if (out != nullptr) {
        problem = call + " answered " + Code(hr) + " but left the result set (" + Pointer(out) + ")";
    }
    return hr;
}

// What the object offers, asked through its IUnknown: every candidate it answers, with the
// interface it handed out. problem as for Query, for the first call that broke the rules.
std::vector<Offered> Offers(Session& session, Environment& env, IUnknown* unknown, std::string& problem) {
    std::vector<Offered> offered;
    for (const GUID& iid : CandidateInterfaces()) {
        qor::ComPtr<IUnknown> found;
        std::string broke;
        Query(session, env, unknown, "IUnknown", iid, found, broke);
        // A broken answer does not end the round: each candidate gets its own broke string, and
        // the first one that is not empty is kept for the caller.
        if (problem.empty()) problem = broke;
        // Refused candidates are simply left out, so the list stands for everything the object
        // offers among the candidates.
        if (found) offered.push_back({iid, std::move(found)});
    }
    return offered;
}

bool IsOffered(const std::vector<Offered>& offered, const GUID& iid) {
    for (const Offered& one : offered) {
        if (IsEqualGUID(one.iid, iid)) return true;
    }
    return false;
}

}  // namespace

Verdict CheckIdentity(Session& session) {
    Environment& env = session.Fresh();
    std::string why;
    qor::ComPtr<IUnknown> object = session.Make(env, why);
    if (!object) return Verdict::Failed("no object to check: " + why);

    // This pointer is the yardstick for the whole check: every later answer for IUnknown is
    // compared with it, and what is offered is settled by asking through it.
    qor::ComPtr<IUnknown> unknown;
    Query(session, env, object.Get(), "the object QOR_GetServiceObject handed out", IID_IUnknown, unknown, why);
    if (!why.empty()) return Verdict::Failed(why);
    if (!unknown) return Verdict::Failed("the object refuses IUnknown");

    std::vector<Offered> offered = Offers(session, env, unknown.Get(), why);
    if (!why.empty()) return Verdict::Failed(why);
    const GUID& binding = session.BindingInterface();
    // The offers are drawn from CandidateInterfaces alone, so the binding interface has to be
    // among the candidates for this test to pass.
    if (!IsOffered(offered, binding)) {
        return Verdict::Failed("the object refuses " + InterfaceName(binding) + ", the interface QOR_GetServiceObject handed it out as");
    }

    // Every offered interface is asked for IUnknown once and then for each candidate. With 3
    // interfaces offered out of 10 candidates, that makes 3 * (1 + 10) = 33 calls.
    for (const Offered& from : offered) {
        const std::string fromName = InterfaceName(from.iid);
        qor::ComPtr<IUnknown> again;
        Query(session, env, from.pointer.Get(), fromName, IID_IUnknown, again, why);
        if (!why.empty()) return Verdict::Failed(why);
        // Only pointers obtained by asking for IUnknown may be compared for identity. The other
        // interface pointers of one object can differ, as they do with multiple inheritance in
        // C++.
        if (again.Get() != unknown.Get()) {
            return Verdict::Failed("QueryInterface(IUnknown) through " + fromName + " gave " + Pointer(again.Get()) + ", not " +
                                   Pointer(unknown.Get()) + " as through IUnknown: an object has one IUnknown pointer");
        }
        // The candidates include from.iid itself, which covers the reflexive case. Reaching each
        // other offered interface from each one covers the symmetric and transitive cases without
        // a separate pass.
        for (const GUID& iid : CandidateInterfaces()) {
            qor::ComPtr<IUnknown> found;
            const HRESULT hr = Query(session, env, from.pointer.Get(), fromName, iid, found, why);
            if (!why.empty()) return Verdict::Failed(why);
            const bool offers = IsOffered(offered, iid);
            // The answer through this interface must match the one through IUnknown both ways: an
            // offered interface that is refused here fails, and so does a refused one that is
            // handed out here.
            if (offers && !found) {
                return Verdict::Failed("QueryInterface(" + InterfaceName(iid) + ") through " + fromName + " answered " + Code(hr) +
                                       ", though the object offers " + InterfaceName(iid) + " through IUnknown");
            }
            if (!offers && found) {
                return Verdict::Failed("QueryInterface(" + InterfaceName(iid) + ") through " + fromName +
                                       " answered S_OK, though through IUnknown the object refuses it");
            }
        }
    }

    // The question put at the start is repeated after all the calls between. The first pointer is
    // still held, so the object has been alive throughout and the two addresses can be compared.
    qor::ComPtr<IUnknown> later;
    Query(session, env, object.Get(), "the object QOR_GetServiceObject handed out", IID_IUnknown, later, why);
    if (!why.empty()) return Verdict::Failed(why);
    if (later.Get() != unknown.Get()) {
        return Verdict::Failed("IUnknown is not the same over calls: first " + Pointer(unknown.Get()) + ", later " + Pointer(later.Get()));
    }
    // The releases happen as the local pointers go out of scope on return, so the session is told
    // of them beforehand.
    session.Calling(env, "Release of every interface the check holds");
    return {};
}

Verdict CheckQueryNullResult(Session& session) {
    Environment& env = session.Fresh();
    std::string why;
    qor::ComPtr<IUnknown> object = session.Make(env, why);
    if (!object) return Verdict::Failed("no object to check: " + why);
    qor::ComPtr<IUnknown> unknown;
    Query(session, env, object.Get(), "the object QOR_GetServiceObject handed out", IID_IUnknown, unknown, why);
    if (!unknown) return Verdict::Failed("the object refuses IUnknown");
    // A rule broken by an ordinary query does not decide this check, so the text is dropped, and
    // what Offers records in it is not looked at either.
    why.clear();
    const std::vector<Offered> offered = Offers(session, env, unknown.Get(), why);
    for (const Offered& one : offered) {
        const std::string name = InterfaceName(one.iid);
        // Through each interface both IUnknown and the interface's own id are asked for, two
        // requests that would succeed with a valid result pointer. For the IUnknown entry the two
        // are the same.
        for (const GUID* asked : {&IID_IUnknown, &one.iid}) {
            const std::string call = "QueryInterface(" + InterfaceName(*asked) + ") with a null result pointer through " + name;
            session.Calling(env, call);
            const HRESULT hr = one.pointer->QueryInterface(*asked, nullptr);
            // Any failure code is accepted here, whereas the entry point's null result check
            // insists on E_INVALIDARG.
            if (SUCCEEDED(hr)) return Verdict::Failed(call + " answered " + Code(hr));
        }
    }
    session.Calling(env, "Release of every interface the check holds");
    return {};
}

}  // namespace qorcheck
