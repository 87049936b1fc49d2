// What a check works with in the checking process: the module's entry, what it is checked as,
// a fresh allocator and owner, and the words for every call it is about to make, sent ahead so
// that a crash or a hang is put down to that call.
#pragma once

#include <string>
#include <vector>

#include "allocator.h"
#include "owner.h"
#include "qor/object.h"
#include "text.h"

namespace qorcheck {

// What a module is checked as: the kind of its owner and of its contracts.
enum class Kind { System, DocSpace, ScopeFactory, Other };
Kind KindOf(const GUID& type);
// "system", "docspace", "scopefactory", or the type's GUID text.
std::string TypeName(const GUID& type);

struct Target {
    GUID type = QOR_SERVICE_TYPE_DOCSPACE;
    GUID id = GUID_NULL;
    bool hasProfile = false;
    Utf16 profile;
    Kind Which() const { return KindOf(type); }
};

// The service identifier a module is connected with when no registry entry names one.
GUID DefaultServiceId(const GUID& type);

// What a check found.
struct Verdict {
    enum State { Pass, Fail, NotApplicable };
    State state = Pass;
    std::string text;
    static Verdict Failed(std::string why) { return {Fail, std::move(why)}; }
    static Verdict NotFor(std::string why) { return {NotApplicable, std::move(why)}; }
};

// A fresh allocator and owner for one check. Never destroyed: a faulty module may keep them and
// call them later, so they stay valid until the process ends.
struct Environment {
    explicit Environment(const Target& target);
    CountingAllocator allocator;
    RecordingOwner owner;
};

class Session {
public:
    Session(const Target& target, QOR_GETSERVICEOBJECT entry) : target_(target), entry_(entry) {}

    const Target& target() const { return target_; }
    Environment& Fresh();

    // Announces the call about to be made (and puts the blocks taken from now on down to it).
    void Calling(const std::string& call);
    // The announced call's words, with the allocator told.
    void Calling(Environment& env, const std::string& call);

    // QOR_GetServiceObject as the binding calls it: context 0, the profile as a qor string of the
    // allocator (freed again right after), the allocator, the owner, 1000, the locale "en_US",
    // the type, the identifier, iid, out. imbalance as CallEntry gives it.
    HRESULT Connect(Environment& env, const GUID& iid, void** out, std::string& imbalance, const std::string& asked);
    // The object as the binding asks for it (IUnknown, or IqorScopeFactory for a scope factory),
    // with the one reference it comes with; null, and why, when the entry does not give it.
    qor::ComPtr<IUnknown> Make(Environment& env, std::string& why);
    // The interface the binding asks a module of this type for.
    const GUID& BindingInterface() const;

private:
    Target target_;
    QOR_GETSERVICEOBJECT entry_;
};

// ---- helpers of the checks -----------------------------------------------------------------------
// Pieces of text appended one after another into one (GCC 12 at -O3 takes a text put in front of
// a string for an overlapping copy).
template <typename... Pieces>
std::string Join(const Pieces&... pieces) {
    std::string text;
    ((text += pieces), ...);
    return text;
}

// A result code as "0x80004002 (E_NOINTERFACE)".
std::string Code(HRESULT hr);
// An interface by name where it has one, else by its GUID text.
std::string InterfaceName(const GUID& iid);
std::string Pointer(const void* p);
// The interfaces an object is asked for to learn what it offers: IUnknown and every identifier of
// the system's block.
const std::vector<GUID>& CandidateInterfaces();
// An identifier that no object offers.
extern const GUID kNeverOffered;
// What a result pointer holds before a call, to tell a call that never wrote it.
void* Sentinel();

// Whether text is a qor string made with the allocator, as what crosses an interface must be:
// empty when it is, else what is wrong with it.
std::string StringProblem(CountingAllocator& allocator, const OLECHAR* text);
// Frees a qor string the caller was handed, when it is a live block of the allocator (anything
// else is not freed: it is not the allocator's to take back).
void FreeHanded(CountingAllocator& allocator, OLECHAR* text);

}  // namespace qorcheck
