// The contracts of what the object offers: IqorProperties readers; for a system, its document
// spaces, its result-code descriptions and its own registry; for a scope factory, its two
// operations through their slots. And the exercise the owner's and the allocator's checks look
// back on.
#include <cstring>

#include "checks.h"
#include "stack_call.h"

namespace qorcheck {

namespace {

// ---- properties ------------------------------------------------------------------------------------
enum class Reading { Text, Boolean, Integer, Id };

// A property with the one kind of reader that may answer S_OK for it.
struct KnownProperty {
    const GUID* id;
    const char* name;
    Reading kind;
};
// The order matters: the row of the identifier never offered must stay last, because
// kUnknownProperty is computed from the end, and PropertyOfKind takes the first row of a kind.
// Each Reading needs at least one row.
constexpr KnownProperty kProperties[] = {
    {&qorProp_DisplayName, "qorProp_DisplayName", Reading::Text},
    {&qorProp_VersionText, "qorProp_VersionText", Reading::Text},
    {&qorProp_Locale, "qorProp_Locale", Reading::Text},
    {&qorProp_SystemOIIDPrefix, "qorProp_SystemOIIDPrefix", Reading::Text},
    {&qorProp_Boolean3790, "qorProp_Boolean3790", Reading::Boolean},
    {&qorProp_UpdateFlag, "qorProp_UpdateFlag", Reading::Boolean},
    {&qorProp_Boolean37A8, "qorProp_Boolean37A8", Reading::Boolean},
    {&qorProp_Integer37B5, "qorProp_Integer37B5", Reading::Integer},
    {&qorProp_SystemId, "qorProp_SystemId", Reading::Id},
    {&kNeverOffered, "an identifier no property has", Reading::Text},
};
// With 10 rows this is index 9. New properties go above the last row.
constexpr size_t kUnknownProperty = std::size(kProperties) - 1;

constexpr Reading kReaders[] = {Reading::Text, Reading::Boolean, Reading::Integer, Reading::Id};

const char* ReaderName(Reading reader) {
    switch (reader) {
        case Reading::Text: return "GetPropValStringById";
        case Reading::Boolean: return "GetPropValBooleanById";
        case Reading::Integer: return "GetPropValInteger32ById";
        case Reading::Id: return "GetPropValIdById";
    }
    return "";
}

const char* KindWord(Reading kind) {
    switch (kind) {
        case Reading::Text: return "a text property";
        case Reading::Boolean: return "a boolean property";
        case Reading::Integer: return "a 32-bit integer property";
        case Reading::Id: return "an identifier property";
    }
    return "";
}

// What one reader call left behind. The text, when not null, belongs to whoever called Read and
// must go to FreeHanded.
struct ReadResult {
    HRESULT hr = S_OK;
    bool written = false;         // the result was changed (for text: to anything but null)
    OLECHAR* text = nullptr;      // what the text reader handed out
};

// One reader called with its result pre-filled, so that a write shows; a null property or result
// pointer when asked.
ReadResult Read(Session& session, Environment& env, IqorProperties* properties, Reading reader, const GUID* property,
                bool nullResult, const std::string& what) {
    ReadResult read;
    session.Calling(env, std::string(ReaderName(reader)) + "(" + what + ")");
    switch (reader) {
        case Reading::Text: {
            // Null does not count as written, since a failing reader may clear its result.
            // Anything else that differs from the sentinel is taken as a text handed out. When the
            // result pointer passed is null, the local keeps its sentinel and nothing is reported
            // as written.
            auto* text = static_cast<OLECHAR*>(Sentinel());
            read.hr = properties->GetPropValStringById(property, nullResult ? nullptr : &text);
            if (text != Sentinel() && text != nullptr) {
                read.written = true;
                read.text = text;
            }
            break;
        }
        case Reading::Boolean: {
            // The pattern is neither 0, 1 nor 0xFFFF, so writing a usual truth value shows as a
            // change.
            uint16_t value = 0xA5A5;
            read.hr = properties->GetPropValBooleanById(property, nullResult ? nullptr : &value);
            read.written = value != 0xA5A5;
            break;
        }
        case Reading::Integer: {
            int32_t value = 0x5A5A5A5A;
            read.hr = properties->GetPropValInteger32ById(property, nullResult ? nullptr : &value);
            read.written = value != 0x5A5A5A5A;
            break;
        }
        case Reading::Id: {
            GUID value;
            // A GUID has no padding, so filling it and comparing it byte by byte covers the whole
            // value.
            std::memset(&value, 0xA5, sizeof value);
            GUID pattern = value;
            read.hr = properties->GetPropValIdById(property, nullResult ? nullptr : &value);
            read.written = std::memcmp(&value, &pattern, sizeof value) != 0;
            break;
        }
    }
    return read;
}

const KnownProperty& PropertyOfKind(Reading kind) {
    for (const KnownProperty& property : kProperties) {
        if (property.kind == kind) return property;
    }
    // Not reached while kProperties has a row for each kind; it gives the function a valid
    // reference to return.
    return kProperties[0];
}

// Every known property through every reader, what is handed out given back.
void ReadEveryProperty(Session& session, Environment& env, IqorProperties* properties) {
    // 10 properties through 4 readers make 40 calls. Their answers are not judged here, as
    // CheckProperties does that; the calls serve to make the module allocate and count references.
    for (const KnownProperty& property : kProperties) {
        for (const Reading reader : kReaders) {
            const ReadResult read = Read(session, env, properties, reader, property.id, false, property.name);
            FreeHanded(env.allocator, read.text);
        }
    }
}

// ---- a system ----------------------------------------------------------------------------------------
constexpr int kMostDocSpaces = 1000;
// This limit and the one above end a walk whose module never reports an end, so that the check
// fails with a message instead of running on.
constexpr int kMostEntries = 10000;

// The enumerator walked one object at a time to its end: each object handed out is given back.
// Empty, or what broke the enumerator's contract.
std::string WalkDocSpaces(Session& session, Environment& env, IEnumOfObject* enumerator) {
    for (int n = 1; n <= kMostDocSpaces; ++n) {
        // Neither the sentinel nor -1 is a proper answer, so an output the module leaves alone can
        // be told from one it set to null or 0.
        IUnknown* item = static_cast<IUnknown*>(Sentinel());
        int32_t fetched = -1;
        const std::string call = "GetNext(1) of the document-space enumerator, for document space " + std::to_string(n);
        session.Calling(env, call);
        const HRESULT hr = enumerator->GetNext(1, &item, &fetched);
        const bool handed = item != nullptr && item != Sentinel();
        // The object is released before the answer is judged, because several returns follow and
        // each would otherwise leave a reference behind that the module did not cause.
        if (handed) {
            session.Calling(env, "Release of document space " + std::to_string(n));
            item->Release();
        }
        if (fetched != 0 && fetched != 1) return call + " reported " + std::to_string(fetched) + " objects fetched";
        // One object was asked for, so S_OK must bring exactly one: a count of 1 with a null slot
        // is a failure, and so is an object with a count of 0.
        if (hr == S_OK) {
            if (fetched != 1 || !handed) return call + " answered S_OK without an object in the slot and counted";
            continue;
        }
        // The end of the registry (or a read that failed) ends the walk, with what was found.
        if (item == Sentinel()) return call + " answered " + Code(hr) + " and left the slot as it was, not null";
        // Without S_OK the object and the count still have to agree: a null slot goes with 0, an
        // object with 1. Either way the walk ends here without a problem.
        if (handed != (fetched == 1)) return call + " answered " + Code(hr) + " with an object and a fetched count that disagree";
        return {};
    }
    // Reached only after 1000 answers of S_OK in a row.
    return "the document-space enumerator did not end after " + std::to_string(kMostDocSpaces) + " objects";
}

// The outputs of one registry entry. It has no destructor: profile and location are handed out by
// the module, and WalkRegistry gives them back itself.
struct Entry {
    GUID key{}, id{}, type{}, moduleType{};
    OLECHAR* profile = nullptr;
    OLECHAR* location = nullptr;
    int32_t encoding = 0;
    uint16_t flag = 0;
};

// A null text and an empty one become the same value, so an entry read once with null and once
// with an empty text still matches.
Utf16 TextOf(const OLECHAR* text) { return text != nullptr ? Utf16(text) : Utf16(); }

// The registry walked entry by entry with FindServiceEntry, each entry read again with
// GetServiceEntry; every text handed out is given back. Empty, or what broke the contract.
std::string WalkRegistry(Session& session, Environment& env, IqorServiceRegistry* registry) {
    // The place in the walk, kept twice: as text to compare and to show in messages, and as the
    // GUID that is passed on. The empty text marks the start, where a null key is passed instead
    // of afterKey.
    std::string after;
    GUID afterKey{};
    for (int n = 0; n < kMostEntries; ++n) {
        Entry found;
        found.profile = found.location = static_cast<OLECHAR*>(Sentinel());
        const std::string call = "FindServiceEntry " + (after.empty() ? std::string("from the start") : "after " + after);
        session.Calling(env, call);
        const HRESULT hr = registry->FindServiceEntry(after.empty() ? nullptr : &afterKey, nullptr, nullptr, nullptr, nullptr,
                                                      &found.key, &found.id, &found.type, &found.profile, &found.moduleType,
                                                      &found.location, &found.encoding, &found.flag);
        // Whichever failing code comes back is taken as the end of the registry, provided both
        // texts were set to null. The sentinels they started with show a module that did not touch
        // them.
        if (FAILED(hr)) {
            if (found.profile != nullptr || found.location != nullptr) return call + " answered " + Code(hr) + " and left a text output set";
            return {};
        }
        std::string problem;
        // Both texts are looked at, but only the first problem found is kept and reported.
        for (OLECHAR* text : {found.profile, found.location}) {
            if (problem.empty() && text != nullptr) {
                if (const std::string wrong = StringProblem(env.allocator, text); !wrong.empty()) problem = call + " handed out a text: " + wrong;
            }
        }
        const std::string key = GuidText(found.key);
        // Each key must sort strictly after the one before. An equal key fails too, because
        // continuing from it could give the same entry again and again. For the first entry the
        // text to compare with is empty, so no key is refused.
        if (problem.empty() && key <= after) problem = call + " gave the entry " + key + ", not one after it: a walk would not end";
        if (problem.empty()) {
            // These texts start as null, not as sentinels, because they go to FreeHanded below
            // even when GetServiceEntry fails and sets nothing.
            Entry again;
            const std::string read = "GetServiceEntry of " + key;
            session.Calling(env, read);
            const HRESULT got = registry->GetServiceEntry(&found.key, &again.id, &again.type, &again.profile, &again.moduleType,
                                                          &again.location, &again.encoding, &again.flag);
            if (got != S_OK) {
                problem = read + ", an entry FindServiceEntry gave, answered " + Code(got);
            } else if (!IsEqualGUID(again.id, found.id) || !IsEqualGUID(again.type, found.type) ||
                       TextOf(again.location) != TextOf(found.location) || TextOf(again.profile) != TextOf(found.profile)) {
                problem = read + " gave other values than FindServiceEntry gave for it";
            }
            FreeHanded(env.allocator, again.profile);
            FreeHanded(env.allocator, again.location);
        }
        // The texts are given back before the problem is returned. They had to live until here,
        // since StringProblem and the comparison read them, and keeping them would show up as
        // blocks never freed.
        FreeHanded(env.allocator, found.profile);
        FreeHanded(env.allocator, found.location);
        if (!problem.empty()) return problem;
        after = key;
        afterKey = found.key;
    }
    return "FindServiceEntry did not come to the end of the registry after " + std::to_string(kMostEntries) + " entries";
}

// The system's IqorSystem, or why not.
qor::ComPtr<IqorSystem> SystemOf(Session& session, Environment& env, IUnknown* object, std::string& why) {
    session.Calling(env, "QueryInterface(IqorSystem)");
    qor::ComPtr<IqorSystem> system;
    const HRESULT hr = qor::ComPtr<IUnknown>(object).As(IID_IqorSystem, system);
    // Success is judged by the pointer, not by the code alone; why is written only when no
    // interface came back.
    if (!system) why = "a system answers IqorSystem; QueryInterface(IqorSystem) answered " + Code(hr);
    return system;
}

// Shared by CheckSystemResultCodes and Exercise. A code here need not have a description, as the
// check accepts both answers a system may give. The casts turn the unsigned literals into signed
// HRESULT values.
const HRESULT kDescribedCodes[] = {QORRC_AT_ENUM_END, S_OK, static_cast<HRESULT>(0x80040202), static_cast<HRESULT>(0xFFFFFFFF)};

}  // namespace

// Tries each reader with a null identifier and then a null result pointer, and after that each
// property with each reader. The first problem ends the check; the default verdict at the end says
// that none was found.
Verdict CheckProperties(Session& session) {
    Environment& env = session.Fresh();
    std::string why;
    qor::ComPtr<IUnknown> object = session.Make(env, why);
    if (!object) return Verdict::Failed("no object to check: " + why);
    session.Calling(env, "QueryInterface(IqorProperties)");
    qor::ComPtr<IqorProperties> properties = object.As<IqorProperties>();
    // An object may do without IqorProperties, so its absence makes the check not applicable
    // rather than failed.
    if (!properties) return Verdict::NotFor("the object offers no IqorProperties");

    for (const Reading reader : kReaders) {
        const std::string name = ReaderName(reader);
        ReadResult read = Read(session, env, properties.Get(), reader, nullptr, false, "null property identifier");
        // Given back before the answer is judged, in case a module hands out a text even for a
        // null identifier.
        FreeHanded(env.allocator, read.text);
        if (read.hr != E_INVALIDARG) return Verdict::Failed(name + " with a null property identifier answered " + Code(read.hr) + ", not E_INVALIDARG");
        if (read.written) return Verdict::Failed(name + " with a null property identifier wrote its result");
        // A property of the reader's own kind is used, so that the expected E_INVALIDARG comes
        // from the null pointer and not from a mismatch of kinds.
        const KnownProperty& own = PropertyOfKind(reader);
        read = Read(session, env, properties.Get(), reader, own.id, true, std::string(own.name) + ", null result pointer");
        if (read.hr != E_INVALIDARG) return Verdict::Failed(name + " with a null result pointer answered " + Code(read.hr) + ", not E_INVALIDARG");
    }

    // Counted by index because the last row is recognised by its position, kUnknownProperty.
    for (size_t p = 0; p < std::size(kProperties); ++p) {
        const KnownProperty& property = kProperties[p];
        for (const Reading reader : kReaders) {
            const std::string call = std::string(ReaderName(reader)) + " for " + property.name;
            const ReadResult read = Read(session, env, properties.Get(), reader, property.id, false, property.name);
            std::string problem;
            // S_OK is right only for a known property read by its own reader:
            // GetPropValBooleanById answering S_OK for qorProp_Locale is a problem. A failing
            // answer is accepted even for a matching pair, since an object need not have each
            // property, but it must leave the result unwritten.
            if (read.hr == S_OK) {
                if (p == kUnknownProperty) {
                    problem = call + " answered S_OK";
                } else if (reader != property.kind) {
                    problem = call + ", " + KindWord(property.kind) + ", answered S_OK: a property is read by the reader of its kind only";
                } else if (reader == Reading::Text) {
                    if (const std::string wrong = StringProblem(env.allocator, read.text); !wrong.empty()) {
                        problem = call + " handed out a text: " + wrong;
                    }
                }
            } else if (SUCCEEDED(read.hr)) {
                problem = call + " answered " + Code(read.hr) + ", a success other than S_OK";
            } else if (read.written) {
                problem = call + " answered " + Code(read.hr) + " but wrote its result";
            }
            // The text is freed after StringProblem has looked at it and before the return, so a
            // failed check does not leave a block behind.
            FreeHanded(env.allocator, read.text);
            if (!problem.empty()) return Verdict::Failed(problem);
        }
    }
    // The smart pointers release their interfaces as the function returns, so the step is named
    // before that happens. The other checks end the same way.
    session.Calling(env, "Release of every interface the check holds");
    return {};
}

// Asks for the enumerator in four ways: with a null result pointer, through an interface it must
// refuse, as IUnknown, and as IEnumOfObject. Only the last enumerator is walked.
Verdict CheckSystemDocSpaces(Session& session) {
    Environment& env = session.Fresh();
    std::string why;
    qor::ComPtr<IUnknown> object = session.Make(env, why);
    if (!object) return Verdict::Failed("no object to check: " + why);
    qor::ComPtr<IqorSystem> system = SystemOf(session, env, object.Get(), why);
    if (!system) return Verdict::Failed(why);

    session.Calling(env, "EnumerateDocSpaces(IEnumOfObject) with a null result pointer");
    HRESULT hr = system->EnumerateDocSpaces(&IID_IEnumOfObject, nullptr);
    // Whichever failing code the system chooses is accepted here, unlike in CheckProperties, where
    // it has to be E_INVALIDARG.
    if (SUCCEEDED(hr)) return Verdict::Failed("EnumerateDocSpaces(IEnumOfObject) with a null result pointer answered " + Code(hr));

    void* out = Sentinel();
    session.Calling(env, "EnumerateDocSpaces(IqorSystem), an interface no enumerator offers");
    hr = system->EnumerateDocSpaces(&IID_IqorSystem, &out);
    if (SUCCEEDED(hr)) {
        // What was wrongly handed out is still a reference, and is released before the check
        // fails.
        if (out != nullptr && out != Sentinel()) static_cast<IUnknown*>(out)->Release();
        return Verdict::Failed("EnumerateDocSpaces(IqorSystem) answered " + Code(hr) + ": it hands out document-space enumerators only");
    }
    // The result was filled with the sentinel, so a refusal that leaves it alone is caught as well
    // as one that writes some other pointer.
    if (out != nullptr) return Verdict::Failed("EnumerateDocSpaces(IqorSystem) answered " + Code(hr) + " but did not set the result to null");

    out = Sentinel();
    session.Calling(env, "EnumerateDocSpaces(IUnknown)");
    hr = system->EnumerateDocSpaces(&IID_IUnknown, &out);
    if (hr != S_OK || out == nullptr || out == Sentinel()) {
        return Verdict::Failed("EnumerateDocSpaces(IUnknown) answered " + Code(hr) + (hr == S_OK ? " without an enumerator" : ""));
    }
    // The reference handed out passes to the smart pointer, which releases it at the Reset below.
    auto unknown = qor::ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(out));
    session.Calling(env, "QueryInterface(IEnumOfObject) of the enumerator EnumerateDocSpaces(IUnknown) handed out");
    if (!unknown.As<IEnumOfObject>()) return Verdict::Failed("the enumerator EnumerateDocSpaces(IUnknown) handed out refuses IEnumOfObject");
    session.Calling(env, "Release of the enumerator");
    unknown.Reset();

    // After the Reset the variable still holds the old enumerator's address. Without a new
    // sentinel, a call that wrote nothing would seem to have handed out an enumerator.
    out = Sentinel();
    session.Calling(env, "EnumerateDocSpaces(IEnumOfObject)");
    hr = system->EnumerateDocSpaces(&IID_IEnumOfObject, &out);
    if (hr != S_OK || out == nullptr || out == Sentinel()) {
        return Verdict::Failed("EnumerateDocSpaces(IEnumOfObject) answered " + Code(hr) + (hr == S_OK ? " without an enumerator" : ""));
    }
    auto enumerator = qor::ComPtr<IEnumOfObject>::Adopt(static_cast<IEnumOfObject*>(out));
    if (const std::string problem = WalkDocSpaces(session, env, enumerator.Get()); !problem.empty()) return Verdict::Failed(problem);
    session.Calling(env, "Release of every interface the check holds");
    return {};
}

Verdict CheckSystemResultCodes(Session& session) {
    Environment& env = session.Fresh();
    std::string why;
    qor::ComPtr<IUnknown> object = session.Make(env, why);
    if (!object) return Verdict::Failed("no object to check: " + why);
    qor::ComPtr<IqorSystem> system = SystemOf(session, env, object.Get(), why);
    if (!system) return Verdict::Failed(why);

    for (const HRESULT code : kDescribedCodes) {
        const std::string call = "GetResultCodeDescription(" + Code(code) + ")";
        auto* text = static_cast<OLECHAR*>(Sentinel());
        session.Calling(env, call);
        const HRESULT hr = system->GetResultCodeDescription(code, &text);
        // The tests below build on each other: the code first, then that there is a text at all,
        // then that StringProblem finds nothing wrong with it, and only then its length.
        std::string problem;
        // A code with a description answers S_OK, one without answers E_INVALIDARG; both hand out a text.
        if (hr != S_OK && hr != E_INVALIDARG) {
            problem = call + " answered " + Code(hr) + ", not S_OK or E_INVALIDARG";
        } else if (text == Sentinel() || text == nullptr) {
            problem = call + " answered " + Code(hr) + " without a text";
        } else if (const std::string wrong = StringProblem(env.allocator, text); !wrong.empty()) {
            problem = call + " handed out a text: " + wrong;
        } else if (QOR_GET_STRING_CHAR_COUNT(text) == 0) {
            problem = call + " handed out an empty text";
        }
        // The sentinel was never allocated, so it must not reach FreeHanded.
        if (text != Sentinel()) FreeHanded(env.allocator, text);
        if (!problem.empty()) return Verdict::Failed(problem);
    }
    session.Calling(env, "Release of every interface the check holds");
    return {};
}

Verdict CheckSystemRegistry(Session& session) {
    Environment& env = session.Fresh();
    std::string why;
    qor::ComPtr<IUnknown> object = session.Make(env, why);
    if (!object) return Verdict::Failed("no object to check: " + why);
    qor::ComPtr<IqorSystem> system = SystemOf(session, env, object.Get(), why);
    if (!system) return Verdict::Failed(why);
    session.Calling(env, "QueryInterface(IqorServiceRegistry)");
    qor::ComPtr<IqorServiceRegistry> registry;
    const HRESULT hr = object.As(IID_IqorServiceRegistry, registry);
    if (!registry) return Verdict::Failed("a system answers IqorServiceRegistry, its own registry; QueryInterface answered " + Code(hr));

    // The registry is part of the system: its count is the system's.
    session.Calling(env, "AddRef through IqorSystem");
    // AddRef answers the new count, so two calls in a row show whether the count is shared: 4
    // through the system must be followed by 5 through the registry. A registry counting by itself
    // would answer from its own number, say 2.
    const ULONG counted = system->AddRef();
    session.Calling(env, "AddRef through IqorServiceRegistry");
    const ULONG throughRegistry = registry->AddRef();
    session.Calling(env, "Release through IqorServiceRegistry");
    // Both references go back before the counts are compared, so that the failing return below
    // leaves the object balanced.
    registry->Release();
    session.Calling(env, "Release through IqorSystem");
    system->Release();
    if (throughRegistry != counted + 1) {
        return Verdict::Failed("AddRef through IqorServiceRegistry answered " + std::to_string(throughRegistry) + " right after AddRef through IqorSystem answered " +
                               std::to_string(counted) + ": the registry does not count with the system");
    }

    session.Calling(env, "FindServiceEntry from the start, every output null");
    // The answer is not judged. The call passes null for all thirteen arguments, a case the walk
    // below does not cover because it asks for the entry's values.
    registry->FindServiceEntry(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
    if (const std::string problem = WalkRegistry(session, env, registry.Get()); !problem.empty()) return Verdict::Failed(problem);
    session.Calling(env, "Release of every interface the check holds");
    return {};
}

Verdict CheckScopeFactoryOperations(Session& session) {
    Environment& env = session.Fresh();
    std::string why;
    qor::ComPtr<IUnknown> object = session.Make(env, why);
    if (!object) return Verdict::Failed("no object to check: " + why);
    session.Calling(env, "QueryInterface(IqorScopeFactory)");
    qor::ComPtr<IqorScopeFactory> factory;
    const HRESULT hr = object.As(IID_IqorScopeFactory, factory);
    if (!factory) return Verdict::Failed("a scope factory answers IqorScopeFactory; QueryInterface answered " + Code(hr));
    // The operations' arguments mean what the module makes them mean: nothing is given that a
    // module could take for an address.
    std::string imbalance;
    session.Calling(env, "ScopeFactoryOperation1(0, 0, 0, 0)");
    // Only what the helper puts into imbalance is judged, not what the operation itself answers.
    CallScopeFactoryOperation1(factory.Get(), 0, 0, 0, 0, imbalance);
    // Looked at before the second operation, so that it is not called after the first has already
    // failed.
    if (!imbalance.empty()) return Verdict::Failed(imbalance);
    session.Calling(env, "ScopeFactoryOperation2(0, 0)");
    CallScopeFactoryOperation2(factory.Get(), 0, 0, imbalance);
    if (!imbalance.empty()) return Verdict::Failed(imbalance);
    session.Calling(env, "Release of every interface the check holds");
    return {};
}

// Gives no verdict: it takes the object through its calls so that the blocks and references left
// in env can be looked at afterwards. That is why env comes from the caller instead of
// session.Fresh(). A step that fails is passed over, down to an object that cannot be made.
void Exercise(Session& session, Environment& env) {
    std::string why;
    qor::ComPtr<IUnknown> object = session.Make(env, why);
    if (!object) return;
    session.Calling(env, "AddRef");
    object->AddRef();
    session.Calling(env, "Release");
    object->Release();

    session.Calling(env, "QueryInterface(IUnknown)");
    if (qor::ComPtr<IUnknown> unknown = object.As<IUnknown>()) {
        for (const GUID& iid : CandidateInterfaces()) {
            session.Calling(env, "QueryInterface(" + InterfaceName(iid) + ") and Release of what it hands out");
            // The smart pointer returned is not kept, so an interface handed out is released by
            // the end of the statement.
            unknown.As<IUnknown>(iid);
        }
    }
    session.Calling(env, "QueryInterface(IqorProperties)");
    if (qor::ComPtr<IqorProperties> properties = object.As<IqorProperties>()) ReadEveryProperty(session, env, properties.Get());

    // The calls below belong to IqorSystem and the system's own registry, so other kinds of object
    // skip them.
    if (session.target().Which() == Kind::System) {
        if (qor::ComPtr<IqorSystem> system = SystemOf(session, env, object.Get(), why)) {
            for (const HRESULT code : kDescribedCodes) {
                // Starts as null rather than as a sentinel, so it can go to FreeHanded whatever
                // the call answers.
                OLECHAR* text = nullptr;
                session.Calling(env, "GetResultCodeDescription(" + Code(code) + ")");
                system->GetResultCodeDescription(code, &text);
                FreeHanded(env.allocator, text);
            }
            // The enumerator, not the document spaces it would connect: those are other modules',
            // whose references on the system are theirs to give back.
            void* enumerator = nullptr;
            session.Calling(env, "EnumerateDocSpaces(IEnumOfObject)");
            if (system->EnumerateDocSpaces(&IID_IEnumOfObject, &enumerator) == S_OK && enumerator != nullptr) {
                session.Calling(env, "Release of the document-space enumerator");
                static_cast<IUnknown*>(enumerator)->Release();
            }
            session.Calling(env, "QueryInterface(IqorServiceRegistry)");
            // The problem text is dropped, because CheckSystemRegistry reports it; here the walk
            // is for the texts it makes the module allocate and the checker free.
            if (qor::ComPtr<IqorServiceRegistry> registry = object.As<IqorServiceRegistry>()) WalkRegistry(session, env, registry.Get());
        }
    }
    session.Calling(env, "the last Release");
    // The interfaces taken above lived in the scopes of their if statements and are gone by now,
    // so this gives back the last reference the exercise holds.
    object.Reset();
    // Set once the object has been released, so that blocks taken or wrongly freed later are not
    // put down to the last Release.
    env.allocator.During("the check, after the object's last Release");
}

}  // namespace qorcheck
