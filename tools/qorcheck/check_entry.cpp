// The entry point: a null result pointer refused, an interface the object does not offer
// refused with the result null, and the call as the binding makes it answered with an object.
#include "checks.h"

namespace qorcheck {

namespace {

// What a refused call left behind: references on the owner, blocks of the allocator.
std::string Leftovers(Environment& env) {
    // The owner is looked at first, then the blocks, then the allocator's references, and the
    // first finding is returned alone. An empty string means that nothing was left behind, which
    // is what the callers test for.
    if (const int32_t kept = env.owner.References(); kept != 0) {
        return kept > 0 ? std::to_string(kept) + " reference(s) on the owner kept (" + env.owner.Ledger() + ")"
                        : std::to_string(-kept) + " reference(s) on the owner given back that it never took (" +
                              env.owner.Ledger() + ")";
    }
    if (const auto problems = env.allocator.Problems(); !problems.empty()) return problems.front();
    if (const int32_t kept = env.allocator.References(); kept != 0) {
        return std::to_string(kept) + " reference(s) on the allocator kept";
    }
    return {};
}

}  // namespace

Verdict CheckEntryNullResult(Session& session) {
    Environment& env = session.Fresh();
    std::string imbalance;
    // With no result pointer there is nothing to inspect afterwards, so this check rests on the
    // returned code, the imbalance text and what the call left in the fresh environment.
    const HRESULT hr = session.Connect(env, session.BindingInterface(), nullptr, imbalance, "with a null result pointer");
    if (!imbalance.empty()) return Verdict::Failed(imbalance);
    if (hr != E_INVALIDARG) {
        return Verdict::Failed("QOR_GetServiceObject with a null result pointer answered " + Code(hr) + ", not E_INVALIDARG");
    }
    if (const std::string left = Leftovers(env); !left.empty()) {
        return Verdict::Failed("refusing a null result pointer, QOR_GetServiceObject left " + left);
    }
    return {};
}

Verdict CheckEntryUnknownInterface(Session& session) {
    Environment& env = session.Fresh();
    // The result starts as a marker value, not null. Had it started as null, a call that never
    // wrote to it would look the same as one that set it to null.
    void* out = Sentinel();
    std::string imbalance;
    const HRESULT hr =
        session.Connect(env, kNeverOffered, &out, imbalance, "asked for " + InterfaceName(kNeverOffered) + " (an interface no object offers)");
    if (!imbalance.empty()) return Verdict::Failed(imbalance);
    if (hr == S_OK) {
        // An object handed out by mistake still carries a reference, so it is released before the
        // failure is reported. The marker is excluded because it is no object, and calling Release
        // through it would be undefined.
        if (out != nullptr && out != Sentinel()) {
            session.Calling(env, "Release of the object handed out for an interface no object offers");
            static_cast<IUnknown*>(out)->Release();
        }
        return Verdict::Failed("QOR_GetServiceObject answered S_OK for " + InterfaceName(kNeverOffered) + ", which no object offers");
    }
    if (hr != E_NOINTERFACE) {
        return Verdict::Failed("QOR_GetServiceObject, asked for an interface the object does not offer, answered " + Code(hr) +
                               ", not E_NOINTERFACE");
    }
    // The untouched marker is tested before the general non-null case; otherwise it would be
    // reported as a pointer the call had left set.
    if (out == Sentinel()) return Verdict::Failed("QOR_GetServiceObject answered E_NOINTERFACE but never set the result to null");
    if (out != nullptr) {
        return Verdict::Failed("QOR_GetServiceObject answered E_NOINTERFACE but left the result set (" + Pointer(out) + ")");
    }
    // Leftovers are examined last, once the code and the result are known to be right, so a wrong
    // answer is reported ahead of a leaked reference or block.
    if (const std::string left = Leftovers(env); !left.empty()) {
        return Verdict::Failed("refusing the interface, QOR_GetServiceObject left " + left);
    }
    return {};
}

Verdict CheckEntryCall(Session& session) {
    Environment& env = session.Fresh();
    std::string why;
    qor::ComPtr<IUnknown> object = session.Make(env, why);
    if (!object) return Verdict::Failed(why);
    session.Calling(env, "Release of the object QOR_GetServiceObject handed out");
    // The reference is dropped here and not at the end of the scope, so that the release directly
    // follows the call announced to the session.
    object.Reset();
    return {};
}

}  // namespace qorcheck
