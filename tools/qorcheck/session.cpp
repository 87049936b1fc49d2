/*
 * Connects a module through its entry point with an allocator and owner of the checker's own, and
 * puts results, identifiers and strings into words for the checks. Fresh gives an Environment,
 * Connect announces and makes the entry call with it, and Make builds on Connect to return either
 * an object or the reason there is none. An announcement has to go out before its call, since
 * after a crash it is all the checker has to name that call by.
 */
#include "session.h"

#include <cstdio>
#include <cstring>

#include "process.h"
#include "report_line.h"
#include "stack_call.h"

namespace qorcheck {

namespace {

// The identifier a system, document space or service of another type is connected with when
// none is given: no registry entry names it.
constexpr GUID kCheckerServiceId = {0x0c4ec0de, 0x7ea7, 0x4c1a, {0x9b, 0x3e, 0x51, 0x6f, 0x0a, 0xc4, 0xec, 0x01}};
// The system behind a System Object owner.
constexpr GUID kOwnerSystemId = {0x0c4ec0de, 0x7ea7, 0x4c1a, {0x9b, 0x3e, 0x51, 0x6f, 0x0a, 0xc4, 0xec, 0x02}};

struct NamedInterface {
    const GUID* iid;
    const char* name;
};
constexpr NamedInterface kNames[] = {
    {&IID_IUnknown, "IUnknown"},
    {&IID_IMalloc, "IMalloc"},
    {&IID_IEnumOfObject, "IEnumOfObject"},
    {&IID_IqorOIID, "IqorOIID"},
    {&IID_IqorProperties, "IqorProperties"},
    {&IID_IqorScopeFactory, "IqorScopeFactory"},
    {&IID_IqorServiceRegistry, "IqorServiceRegistry"},
    {&IID_IqorSystem, "IqorSystem"},
    {&IID_IqorSystemManager, "IqorSystemManager"},
};

struct NamedCode {
    HRESULT code;
    const char* name;
};
// Code searches this table from the top; a result without an entry is shown by its number alone.
constexpr NamedCode kCodes[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_FAIL, "E_FAIL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {QORRC_INVALID_PROPERTY_ID, "a property identifier is not valid"},
    {QORRC_ITEM_NOT_FOUND, "requested item not found"},
    {QORRC_NOT_SUPPORTED, "not supported"},
    {QORRC_AT_ENUM_END, "QORRC_AT_ENUM_END"},
};

}  // namespace

// Differs from the two identifiers above only in its last byte. A const at namespace scope is
// local to its source by default; the extern declaration in session.h is what lets the other
// sources link to it.
const GUID kNeverOffered = {0x0c4ec0de, 0x7ea7, 0x4c1a, {0x9b, 0x3e, 0x51, 0x6f, 0x0a, 0xc4, 0xec, 0xff}};

// An unknown type is not an error: it becomes Other, which TypeName shows by its GUID text.
Kind KindOf(const GUID& type) {
    if (IsEqualGUID(type, QOR_SERVICE_TYPE_SYSTEM)) return Kind::System;
    if (IsEqualGUID(type, QOR_SERVICE_TYPE_DOCSPACE)) return Kind::DocSpace;
    if (IsEqualGUID(type, QOR_SERVICE_TYPE_SCOPEFACTORY)) return Kind::ScopeFactory;
    return Kind::Other;
}

std::string TypeName(const GUID& type) {
    switch (KindOf(type)) {
        case Kind::System: return "system";
        case Kind::DocSpace: return "docspace";
        case Kind::ScopeFactory: return "scopefactory";
        case Kind::Other: break;
    }
    return GuidText(type);
}

GUID DefaultServiceId(const GUID& type) {
    return KindOf(type) == Kind::ScopeFactory ? QOR_SCOPEFACTORY_DEFAULT_ID : kCheckerServiceId;
}

// The owner is given the allocator, so allocator has to stay declared before owner in Environment.
Environment::Environment(const Target& target)
    : owner(target.Which() == Kind::System ? RecordingOwner::Kind::SystemManager : RecordingOwner::Kind::SystemObject, allocator,
            kOwnerSystemId) {}

// The vector holds pointers, so references returned earlier stay valid when it grows. The vector
// itself is never deleted either, so nothing is torn down at exit.
Environment& Session::Fresh() {
    // Reachable until the process ends, as a module may still hold them.
    static auto* const kept = new std::vector<Environment*>;
    kept->push_back(new Environment(target_));
    return *kept->back();
}

// OneLine keeps a line break in the words from splitting the report into two lines.
void Session::Calling(const std::string& call) { WriteReport("call " + OneLine(call)); }

void Session::Calling(Environment& env, const std::string& call) {
    Calling(call);
    env.allocator.During(call);
}

const GUID& Session::BindingInterface() const {
    return target_.Which() == Kind::ScopeFactory ? IID_IqorScopeFactory : IID_IUnknown;
}

HRESULT Session::Connect(Environment& env, const GUID& iid, void** out, std::string& imbalance, const std::string& asked) {
    qor::QorString profile(&env.allocator);
    if (target_.hasProfile) {
        // Labels the profile's block as the checker's own before it is allocated, so that it is
        // not put down to the module.
        env.allocator.During("the profile the checker lends to QOR_GetServiceObject");
        profile.Assign(target_.profile.c_str());
    }
    // Copies valid for the call only, as the binding passes them.
    GUID type = target_.type;
    GUID id = target_.id;
    GUID wanted = iid;
    OLECHAR locale[] = OLESTR("en_US");
    Calling(env, "QOR_GetServiceObject " + asked);
    const HRESULT hr = CallEntry(entry_, {0, profile.Get(), &env.allocator, env.owner.Unknown(), QOR_ENCODING_DEFAULT, locale, &type,
                                          &id, &wanted, out},
                                 imbalance);
    // Ends the label set for the entry call; blocks taken later are no longer put down to it.
    env.allocator.During("the check");
    // The profile is the binding's to free after the call; a module that freed it took what was lent.
    if (profile && env.allocator.LiveSize(qor::detail::StringBlock(profile.Get())) < 0) {
        // Gives up the block, which is already gone, so that profile's destructor does not free it
        // a second time.
        profile.Detach();
        env.allocator.Note("the profile lent to QOR_GetServiceObject for the call was freed by the module");
    }
    return hr;
}

// why has to come in empty, since any text in it counts as a failure. The stack is judged first,
// then the result, then the pointer; success codes other than S_OK, such as S_FALSE, are refused
// too.
qor::ComPtr<IUnknown> Session::Make(Environment& env, std::string& why) {
    void* out = Sentinel();
    std::string imbalance;
    const GUID& iid = BindingInterface();
    const HRESULT hr = Connect(env, iid, &out, imbalance, "asked for " + InterfaceName(iid) + " as the binding asks");
    if (!imbalance.empty()) {
        why = imbalance;
    } else if (hr != S_OK) {
        why = "QOR_GetServiceObject, asked for " + InterfaceName(iid) + ", answered " + Code(hr);
    } else if (out == nullptr || out == Sentinel()) {
        // The sentinel still in place means the entry never wrote out; null means it wrote no
        // object.
        why = "QOR_GetServiceObject answered S_OK but handed out no object";
    }
    if (!why.empty()) return nullptr;
    // Adopt takes over the reference the entry handed out instead of adding one.
    return qor::ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(out));
}

std::string Code(HRESULT hr) {
    char text[16];
    // The step through uint32_t stops sign extension where long has 64 bits: E_NOINTERFACE prints
    // as 0x80004002, not with eight more f digits in front.
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(static_cast<uint32_t>(hr)));
    for (const NamedCode& named : kCodes) {
        if (named.code == hr) return std::string(text) + " (" + named.name + ")";
    }
    return text;
}

std::string InterfaceName(const GUID& iid) {
    for (const NamedInterface& named : kNames) {
        if (IsEqualGUID(*named.iid, iid)) return named.name;
    }
    // Appended piece by piece: GCC 12 at -O3 takes a text put in front of a string for an
    // overlapping copy.
    std::string braced = "{";
    braced += GuidText(iid);
    braced += '}';
    return braced;
}

std::string Pointer(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

const std::vector<GUID>& CandidateInterfaces() {
    static const std::vector<GUID> candidates = [] {
        std::vector<GUID> all{IID_IUnknown};
        // Both ends count, so Data1 runs from 0x387E8420 to 0x387E8449: 42 identifiers, 43 with
        // IUnknown. The other GUID parts are those of IID_IqorSystem.
        for (uint32_t low = 0x20; low <= 0x49; ++low) {
            GUID iid = IID_IqorSystem;
            iid.Data1 = 0x387E8400u + low;
            all.push_back(iid);
        }
        return all;
    }();
    return candidates;
}

// The address of a static is never null and belongs to no other object, so it can't be mistaken
// for a module's answer. It is for comparing only, not for calling through.
void* Sentinel() {
    static char mark;
    return &mark;
}

// The block is a 4-byte length, the characters at 2 bytes each and a 2-byte zero. "en_US" has 5
// characters: a block of 16 bytes, a length word of 10 and units of 5. The steps build on each
// other: the block has to be live and at least 6 bytes before its length or text is read.
std::string StringProblem(CountingAllocator& allocator, const OLECHAR* text) {
    if (text == nullptr) return "no text";
    const void* block = reinterpret_cast<const unsigned char*>(text) - 4;
    const long long size = allocator.LiveSize(block);
    if (size < 0) return Join("the text ", Pointer(text), " is not a qor string of the allocator given (no block of it starts 4 bytes before)");
    if (size < 6) return Join("its block has ", std::to_string(size), " bytes, fewer than a qor string's 6");
    uint32_t byteLength = 0;
    std::memcpy(&byteLength, block, 4);
    const long long units = (size - 6) / 2;
    // An odd size is caught by the remainder, as the division would round it down: 17 bytes also
    // give 5 units.
    if ((size - 6) % 2 != 0 || byteLength != static_cast<uint32_t>(2 * units)) {
        return Join("its length word says ", std::to_string(byteLength), " bytes, but its block of ", std::to_string(size), " bytes holds ",
                    std::to_string(units), " characters (2n + 6 bytes for n)");
    }
    // A zero inside the text would make a reader that stops at the first zero see less than one
    // that goes by the length word.
    for (long long i = 0; i < units; ++i) {
        if (text[i] == 0) return Join("it holds a zero character at ", std::to_string(i), " of ", std::to_string(units));
    }
    if (text[units] != 0) return Join("it has no terminating zero after its ", std::to_string(units), " characters");
    return {};
}

// The caller's pointer is left unchanged and must not be used after the block is freed.
void FreeHanded(CountingAllocator& allocator, OLECHAR* text) {
    if (text == nullptr) return;
    void* block = qor::detail::StringBlock(text);
    if (allocator.LiveSize(block) >= 0) allocator.Free(block);
}

}  // namespace qorcheck
