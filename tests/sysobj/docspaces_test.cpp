// The System Object's document spaces: enumerated and connected from its own registry, served
// by the fixture modules, with what each road passes to them.
#include <gtest/gtest.h>

#include <set>

#include "capture_stdout.h"
#include "system_fixture.h"

namespace {

using namespace qortest;

using DocSpaces = SystemObjectTest;

// Exercises a System Object's document spaces over its own service registry: enumerating them,
// connecting one by identifier, and the ways either can fail. Cases obtain a System Object,
// publish entries into its registry, and compare what is delivered with the entries or with the
// calls recorded by the fixture modules. Opening an enumerator and asking it for objects are
// checked as separate steps, since registry content and registry errors show up in the second. The
// last case follows reference counts from the enumerator through the System Object to its owner.
// Identifiers made here differ in their first field, with a separate number for each entry.
GUID DocSpaceId(uint32_t n) { return {0xD0C00000u + n, 0x5A5A, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x11}}; }

TEST_F(DocSpaces, EnumerateAnswersForTheEnumeratorsInterfacesOnly) {
    IqorSystem* system = Make();
    ASSERT_NE(nullptr, system);
    const struct {
        const GUID* iid;
        HRESULT expected;
    } cases[] = {{&IID_IEnumOfObject, S_OK}, {&IID_IUnknown, S_OK}, {&IID_IqorSystem, E_INVALIDARG}, {&IID_IMalloc, E_INVALIDARG}};
    for (const auto& c : cases) {
        SCOPED_TRACE(GuidText(*c.iid));
        // Starts as its own address, so the null expected after a refusal must have been written
        // by the call.
        void* out = &out;
        const std::string trace = CaptureStdout([&] { EXPECT_EQ(c.expected, system->EnumerateDocSpaces(c.iid, &out)); });
        EXPECT_EQ(0u, trace.find("\tDebug: Call to CqorSystemObject::IqorSystem::EnumerateDocSpaces\n"));
        EXPECT_EQ(c.expected == S_OK, out != nullptr);
        // A refused interface leaves nothing to query or release.
        if (out == nullptr) continue;
        void* e = nullptr;
        // Whichever of the two interfaces was asked for, the enumerator must answer with the same
        // pointer. QueryInterface adds a reference, so two releases follow.
        EXPECT_EQ(S_OK, static_cast<IUnknown*>(out)->QueryInterface(IID_IEnumOfObject, &e));
        EXPECT_EQ(out, e);
        static_cast<IUnknown*>(e)->Release();
        static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(E_INVALIDARG, system->EnumerateDocSpaces(&IID_IEnumOfObject, nullptr));
}

// What is registered shows only when the enumerator is asked for objects: nothing at first, then
// the document spaces and nothing else.
TEST_F(DocSpaces, EnumerationShowsWhatIsRegisteredWhenAskedForObjects) {
    IqorSystem* system = Make();
    ASSERT_NE(nullptr, system);
    // Opens a new enumerator on each use; that must succeed even while nothing is registered. Four
    // objects are requested and at most two are expected, so the delivery ends with
    // QORRC_AT_ENUM_END.
    const auto enumerate = [&](HRESULT expected) {
        void* out = nullptr;
        EXPECT_EQ(S_OK, system->EnumerateDocSpaces(&IID_IEnumOfObject, &out));
        return DeliveredIds(static_cast<IEnumOfObject*>(out), 4, expected);
    };
    EXPECT_EQ(std::set<std::string>{}, enumerate(QORRC_AT_ENUM_END));
    Publish(system, DocSpaceId(1), QOR_SERVICE_TYPE_DOCSPACE, QOR_FIXTURE_SERVICE_FILE);
    Publish(system, DocSpaceId(2), QOR_SERVICE_TYPE_SCOPEFACTORY, QOR_FIXTURE_SERVICE_FILE);
    Publish(system, DocSpaceId(3), QOR_SERVICE_TYPE_DOCSPACE, QOR_FIXTURE_SERVICE_B_FILE);
    // Entry 2 is a scope factory and is filtered out by its type; 1 and 3 come from different
    // modules and both arrive.
    EXPECT_EQ((std::set<std::string>{GuidText(DocSpaceId(1)), GuidText(DocSpaceId(3))}), enumerate(QORRC_AT_ENUM_END));
}

TEST_F(DocSpaces, MissingKeyPathAnswersAccessDeniedToTheEnumerator) {
    HKEY key = nullptr;
    // Remove the key path itself (it may be left over from an earlier case of this store).
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\QOR", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        // The result is not looked at, as the key may already be absent. This comes before the
        // System Object is made, so the object meets a registry without the path.
        RegDeleteKeyA(key, "System Object Service Registry 1.0");
        RegCloseKey(key);
    }
    IqorSystem* system = Make();
    ASSERT_NE(nullptr, system);
    void* out = nullptr;
    // Opening the enumerator succeeds even without the key path; the error comes from the first
    // GetNext. An empty key gives QORRC_AT_ENUM_END instead, so a client can tell "none
    // registered" from "registry not reachable".
    ASSERT_EQ(S_OK, system->EnumerateDocSpaces(&IID_IEnumOfObject, &out));
    auto* e = static_cast<IEnumOfObject*>(out);
    IUnknown* first = nullptr;
    EXPECT_EQ(E_ACCESSDENIED, e->GetNext(1, &first, nullptr));
    EXPECT_EQ(nullptr, first);
    e->Release();
}

// Enumerated document spaces get the System Object's context value and locale; one connected by
// identifier gets the context value 0 and the caller's locale as given, null included.
TEST_F(DocSpaces, EachRoadPassesItsContextValueAndLocale) {
    const OleString german = Ole("de_DE");
    // Both values differ from what the connecting rows expect, so a value taken from the wrong
    // source shows: context 77 against 0, and de_DE against null or it_IT.
    IqorSystem* system = Make(nullptr, german.c_str(), 77);
    ASSERT_NE(nullptr, system);
    const GUID id = DocSpaceId(10);
    Publish(system, id, QOR_SERVICE_TYPE_DOCSPACE, QOR_FIXTURE_SERVICE_FILE, "docspace profile");
    const OleString italian = Ole("it_IT");
    const struct {
        const char* what;
        bool enumerate;
        const OLECHAR* locale;
        uint32_t context;
        const char* expected;  // null: no locale
    } cases[] = {
        {"enumerated", true, nullptr, 77, "de_DE"},
        {"connected, null locale", false, nullptr, 0, nullptr},
        {"connected, a locale", false, italian.c_str(), 0, "it_IT"},
    };
    // For example, the second row connects with a null locale: the module must see context 0 and
    // no locale, although the System Object itself was made with 77 and de_DE.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QorFixtureClearCalls();
        IUnknown* object = nullptr;
        if (c.enumerate) {
            void* out = nullptr;
            ASSERT_EQ(S_OK, system->EnumerateDocSpaces(&IID_IEnumOfObject, &out));
            IUnknown* array[2] = {};
            // Two objects are requested and one is registered, so the call reports the end of the
            // enumeration and still delivers the object in array[0]. That result is therefore no
            // failure, and the reference has to be released.
            EXPECT_EQ(QORRC_AT_ENUM_END, static_cast<IEnumOfObject*>(out)->GetNext(2, array, nullptr));
            // The enumerator goes before the object is used, so the object has to stand on its own
            // reference.
            static_cast<IUnknown*>(out)->Release();
            object = array[0];
        } else {
            void* out = nullptr;
            const std::string trace =
                CaptureStdout([&] { ASSERT_EQ(S_OK, system->ConnectDocSpace(&id, c.locale, &IID_IqorScopeFactory, &out)); });
            EXPECT_EQ(0u, trace.find("\tDebug: Call to CqorSystemObject::IqorSystem::ConnectDocSpace\n"));
            object = static_cast<IUnknown*>(out);
        }
        ASSERT_NE(nullptr, object);
        const auto calls = FixtureCalls();
        ASSERT_EQ(1u, calls.size());
        // The System Object that was asked is passed to the module as its owner on both roads. The
        // interface differs: enumeration asks for IUnknown, while ConnectDocSpace hands on the one
        // its caller named.
        ExpectCallArguments(calls[0], {c.context, "docspace profile", &allocator, system, c.expected, QOR_SERVICE_TYPE_DOCSPACE, id,
                                       c.enumerate ? IID_IUnknown : IID_IqorScopeFactory});
        object->Release();
    }
}

TEST_F(DocSpaces, ConnectFailsAsTheRegistryOrTheModuleDoes) {
    IqorSystem* system = Make();
    ASSERT_NE(nullptr, system);
    const GUID plain = DocSpaceId(20), failing = DocSpaceId(21), unknown = DocSpaceId(22), notADocSpace = DocSpaceId(23),
               dirty = DocSpaceId(24);
    Publish(system, plain, QOR_SERVICE_TYPE_DOCSPACE, QOR_FIXTURE_SERVICE_FILE);
    Publish(system, failing, QOR_SERVICE_TYPE_DOCSPACE, QOR_FIXTURE_FAILING_FILE, "80040218");
    // The same failure code as the entry above, but this profile also makes the module write to
    // the out pointer before it fails.
    Publish(system, dirty, QOR_SERVICE_TYPE_DOCSPACE, QOR_FIXTURE_FAILING_FILE, "80040218 dirty");
    // A system published in this registry: the identifier exists, so the lookup must go by type as
    // well to answer that there is no such item.
    Publish(system, notADocSpace, QOR_SERVICE_TYPE_SYSTEM, QOR_FIXTURE_SERVICE_FILE);
    const struct {
        const char* what;
        const GUID* id;
        bool nullOut;
        HRESULT expected;
        // True where a null argument is refused before the out pointer is written; the other
        // failures must leave it null.
        bool outUntouched;
    } cases[] = {
        {"null out", &plain, true, E_INVALIDARG, true},
        {"null identifier", nullptr, false, E_INVALIDARG, true},
        {"no such document space", &unknown, false, QORRC_ITEM_NOT_FOUND, false},
        {"a system is no document space", &notADocSpace, false, QORRC_ITEM_NOT_FOUND, false},
        {"the module fails", &failing, false, static_cast<HRESULT>(0x80040218), false},
        // What it wrote is no object: the caller gets none.
        {"the module fails after writing junk", &dirty, false, static_cast<HRESULT>(0x80040218), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The pointer's own address serves as a mark: it is still there if the call wrote nothing,
        // and gone if the call cleared the pointer.
        void* out = &out;
        EXPECT_EQ(c.expected, system->ConnectDocSpace(c.id, nullptr, &IID_IUnknown, c.nullOut ? nullptr : &out));
        if (!c.nullOut) {
            EXPECT_EQ(c.outUntouched ? static_cast<void*>(&out) : nullptr, out);
        }
    }
}

// The enumerator holds the System Object's registry, whose count is the System Object's.
TEST_F(DocSpaces, AnEnumeratorKeepsTheSystemObjectAlive) {
    void* out = nullptr;
    // Made directly through the module's entry point, because this case gives up the client's
    // reference itself and reads the count that Release returns.
    ASSERT_EQ(S_OK, QOR_GetServiceObject(0, nullptr, &allocator, &owner, 1000, nullptr, nullptr, nullptr, &IID_IqorSystem, &out));
    auto* system = static_cast<IqorSystem*>(out);
    ASSERT_EQ(S_OK, system->EnumerateDocSpaces(&IID_IUnknown, &out));
    auto* e = static_cast<IUnknown*>(out);
    // The count goes from 2 to 1: the client's reference is gone and the enumerator's, held
    // through the registry, remains.
    EXPECT_EQ(1u, system->Release());
    // One reference is the owner's own, the other is that of the System Object, which is still
    // alive. Releasing the enumerator ends the System Object, and the owner is back at 1.
    EXPECT_EQ(2, owner.References());
    e->Release();
    EXPECT_EQ(1, owner.References());
}

}  // namespace
