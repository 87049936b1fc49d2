// The service enumerator: the array contract of GetNext, Skip and Reset, its identity, count and
// trace lines, and what it hands the services it connects.
#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "capture_stdout.h"
#include "counting_allocator.h"
#include "registry_tree.h"
#include "service_entries.h"
#include "service_enumerator.h"

using namespace qor;

namespace {

using namespace qortest;

// The tests write service entries under a scratch registry key, create an enumerator over them and
// check the result codes, array slots, fetched counts and module calls that follow. The enumerator
// walks the subkeys in registry order, while the modules record their calls in a log that RunStep
// clears before a step and reads after it, to tie each delivered object to its service. Owner,
// allocator, registry and module table belong to the fixture, so a test can compare reference
// counts and live blocks after releasing what it was given. Later tests match trace lines
// literally and follow the counts through creation, hand-out, release and failed creation.
constexpr char kPath[] = "Software\\QOR\\Tests\\Service Enumerator";
const GUID kType = QOR_SERVICE_TYPE_DOCSPACE;
// A non-null marker that is compared but never dereferenced. It tells a slot the enumerator left
// alone from one it set to null.
IUnknown* const kJunk = reinterpret_cast<IUnknown*>(static_cast<uintptr_t>(0x10));

constexpr char kQILine[] = "\tDebug: Call to CqorEnumOfSvc::IUnknown::QueryInterface\n";
std::string AddRefLine(int count) { return "\tDebug: Call to CqorEnumOfSvc::IUnknown::AddRef to " + std::to_string(count) + "\n"; }
// The text ends in a closing parenthesis while the count is above zero and has none at zero, so
// the last release needs its own constant below.
std::string ReleaseLine(int count) {
    return "\tDebug: Call to CqorEnumOfSvc::IUnknown::Release refCount to " + std::to_string(count) + ")\n";
}
constexpr char kLastReleaseLine[] = "\tDebug: Call to CqorEnumOfSvc::IUnknown::Release refCount to 0\n";
constexpr char kRegistryAddRefLine[] = "\tDebug: Call to CqorServiceRegistry::IUnknown::AddRef\n";
constexpr char kRegistryReleaseLine[] = "\tDebug: Call to CqorServiceRegistry::IUnknown::Release\n";

class ServiceEnumerator : public ::testing::Test {
protected:
    // The call log lives outside the fixture object, so calls from an earlier test would otherwise
    // still be in it. Clearing the key here as well as in TearDown covers a run that stopped
    // before its cleanup.
    void SetUp() override {
        ClearRegistryKey(kPath);
        QorFixtureClearCalls();
    }
    void TearDown() override { ClearRegistryKey(kPath); }

    // Subkeys in the registry's order: 1, 2, ..., 8, "00000008-not-a-guid", 9. Only 1, 4 and 9
    // are services of the type that can be connected.
    void WriteMixedRegistry() {
        EntryDraft noType = ServiceEntry(6, kType, QOR_FIXTURE_SERVICE_FILE);
        noType.type.reset();
        EntryDraft badType = ServiceEntry(7, kType, QOR_FIXTURE_SERVICE_FILE);
        badType.type = Ole("zz");
        EntryDraft badKey = ServiceEntry(10, kType, QOR_FIXTURE_SERVICE_FILE);
        badKey.keyName = "00000008-not-a-guid";
        EntryDraft otherEncoding = ServiceEntry(8, kType, QOR_FIXTURE_SERVICE_B_FILE);  // bound, then refused
        // The registry was built with encoding 1000, so 1001 makes this entry unfit even though
        // its type matches.
        otherEncoding.encoding = Ole("1001");
        const EntryDraft entries[] = {
            ServiceEntry(1, kType, QOR_FIXTURE_SERVICE_FILE),
            ServiceEntry(2, QOR_SERVICE_TYPE_SYSTEM, QOR_FIXTURE_SERVICE_FILE),  // another type
            ServiceEntry(3, kType, QOR_FIXTURE_NOEXPORT_FILE),                   // cannot be bound
            ServiceEntry(4, kType, QOR_FIXTURE_SERVICE_FILE),
            ServiceEntry(5, kType, QOR_FIXTURE_FAILING_FILE, "80004005 dirty"),  // fails, writes junk
            noType,
            badType,
            otherEncoding,
            badKey,
            ServiceEntry(9, kType, QOR_FIXTURE_SERVICE_FILE),
        };
        // A failed ASSERT returns from this helper only; the calling test carries on with the
        // entries written so far.
        for (const auto& e : entries) ASSERT_EQ(S_OK, WriteServiceEntry(registry, e));
    }

    // A null `over` selects the fixture's registry. The enumerator comes back with one reference,
    // which the caller must release.
    CqorEnumOfSvc* Create(const OLECHAR* locale = nullptr, CqorServiceRegistry* over = nullptr) {
        void* out = nullptr;
        EXPECT_EQ(S_OK, CqorEnumOfSvc::Create(&owner, &allocator, over != nullptr ? over : &registry, kType, IID_IUnknown,
                                              0x00C0FFEE, locale, IID_IEnumOfObject, &out, modules));
        // The void pointer holds an IEnumOfObject pointer, because that is the interface asked
        // for. It must become that type again before the downcast, or a base at another offset
        // would give a wrong address.
        return static_cast<CqorEnumOfSvc*>(static_cast<IEnumOfObject*>(out));
    }

    CountingOwner owner;
    CountingAllocator allocator;
    // The registry takes no reference on the owner or allocator it is given. Both are declared
    // above it, so they are built before it and destroyed after it.
    CqorServiceRegistry registry{&owner, kPath, 1000, &allocator};
    ServiceModuleTable modules;
};

// One step of a script: GetNext, Skip or Reset with a count, and what it must give.
struct Step {
    char op;  // 'G', 'S' or 'R'
    // Ignored for 'R'; for 'S' it is also the count that Skip must report.
    int32_t count;
    HRESULT result;
    std::vector<uint32_t> services;  // GetNext: the services delivered, in slot order
};

// Runs one call and releases every object it checks, so a script ends holding only the enumerator.
// The log is cleared first but not afterwards, which lets a test look at the calls of the step it
// has just run.
void RunStep(CqorEnumOfSvc* e, const Step& step) {
    const std::string what = std::string(1, step.op) + std::to_string(step.count);
    SCOPED_TRACE(what);
    QorFixtureClearCalls();
    if (step.op == 'R') {
        EXPECT_EQ(step.result, e->Reset());
        return;
    }
    if (step.op == 'S') {
        // No step expects -7, so a count the call did not write is noticed.
        int32_t skipped = -7;
        EXPECT_EQ(step.result, e->Skip(step.count, &skipped));
        EXPECT_EQ(step.count, skipped);
        return;
    }
    // One slot more than requested serves as a guard, and it also gives a count of 0 a real array.
    // For a count of 3 there are four slots, and the fourth must still hold the marker afterwards.
    std::vector<IUnknown*> array(static_cast<size_t>(step.count) + 1, kJunk);
    int32_t fetched = -7;
    EXPECT_EQ(step.result, e->GetNext(step.count, array.data(), &fetched));
    // The sizes must agree before the loop, which uses `fetched` as its bound while indexing
    // `step.services`.
    ASSERT_EQ(static_cast<int32_t>(step.services.size()), fetched);
    // Every delivered object is new, made in this call for its service.
    const auto calls = FixtureCalls();
    for (int32_t i = 0; i < fetched; ++i) {
        const QorFixtureCall* call = CallThatMade(calls, array[i]);
        ASSERT_NE(nullptr, call) << "slot " << i;
        EXPECT_EQ(GuidText(ServiceId(step.services[i])), GuidText(call->id)) << "slot " << i;
        array[i]->Release();
    }
    // Requested slots without a service must be null. With a count of 10 and three services
    // delivered, slots 3 to 9 are null and slot 10 keeps the marker.
    for (int32_t i = fetched; i < step.count; ++i) EXPECT_EQ(nullptr, array[i]) << "slot " << i;
    EXPECT_EQ(kJunk, array[step.count]);  // nothing beyond the count is written
}

TEST_F(ServiceEnumerator, FillsSlotsInRegistryOrderPassingOverWhatCannotBeDelivered) {
    WriteMixedRegistry();
    // The position counts subkeys, not services. In the script that gets 1, skips 2, gets 1, skips
    // 1 and gets 5, the first get takes subkey 1, the skip passes 2 and 3, the next get delivers
    // 4, the skip passes 5, and the last get walks on to 9. The end code appears only when a
    // requested slot stays empty, so asking for exactly three returns S_OK.
    const std::vector<std::vector<Step>> scripts = {
        {{'G', 10, QORRC_AT_ENUM_END, {1, 4, 9}}, {'G', 10, QORRC_AT_ENUM_END, {}}},
        {{'G', 3, S_OK, {1, 4, 9}}, {'G', 3, QORRC_AT_ENUM_END, {}}},
        {{'G', 0, S_OK, {}}, {'G', 1, S_OK, {1}}, {'G', 0, S_OK, {}}, {'G', 2, S_OK, {4, 9}}, {'G', 1, QORRC_AT_ENUM_END, {}}},
        {{'G', 2, S_OK, {1, 4}}, {'G', 10, QORRC_AT_ENUM_END, {9}}},
        // Skip passes over subkeys whatever they hold, and reports the count even past the end.
        {{'S', 2, S_OK, {}}, {'G', 10, QORRC_AT_ENUM_END, {4, 9}}},
        {{'S', 3, S_OK, {}}, {'G', 1, S_OK, {4}}, {'S', 0, S_OK, {}}, {'G', 1, S_OK, {9}}},
        {{'G', 1, S_OK, {1}}, {'S', 2, S_OK, {}}, {'G', 1, S_OK, {4}}, {'S', 1, S_OK, {}}, {'G', 5, QORRC_AT_ENUM_END, {9}}},
        {{'S', 100, S_OK, {}}, {'G', 1, QORRC_AT_ENUM_END, {}}},
        // Reset starts again at the first subkey and connects the services anew.
        {{'G', 10, QORRC_AT_ENUM_END, {1, 4, 9}}, {'R', 0, S_OK, {}}, {'G', 10, QORRC_AT_ENUM_END, {1, 4, 9}}},
        {{'S', 100, S_OK, {}}, {'R', 0, S_OK, {}}, {'G', 1, S_OK, {1}}},
    };
    for (size_t i = 0; i < scripts.size(); ++i) {
        SCOPED_TRACE("script " + std::to_string(i));
        // A new enumerator for each script starts at the first subkey, so scripts cannot affect
        // each other's position.
        CqorEnumOfSvc* e = Create();
        ASSERT_NE(nullptr, e);
        for (const Step& step : scripts[i]) RunStep(e, step);
        e->Release();
    }
    // The one reference left is the test's own, so neither an enumerator nor a delivered object
    // still holds the owner after the scripts.
    EXPECT_EQ(1, owner.References());
    EXPECT_EQ(0, allocator.LiveBlocks());
}

// Only a subkey named by its key's own text (in any case) is an entry. A braced copy of a name
// beside it, or the all-zero key, would be bound through another subkey and hand out its service
// a second time: they are passed over, and their modules are never called.
TEST_F(ServiceEnumerator, PassesOverSubkeysNotNamedByTheirKeysText) {
    const std::string bracedName = "{" + GuidText(EntryKey(21)) + "}";
    std::string upperName = GuidText(EntryKey(23));
    // toupper is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (char& c : upperName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EntryDraft braced = ServiceEntry(22, kType, QOR_FIXTURE_SERVICE_B_FILE);
    braced.keyName = bracedName.c_str();
    EntryDraft zero = ServiceEntry(24, kType, QOR_FIXTURE_SERVICE_B_FILE);
    zero.keyName = "00000000-0000-0000-0000-000000000000";
    EntryDraft upper = ServiceEntry(23, kType, QOR_FIXTURE_SERVICE_FILE);
    upper.keyName = upperName.c_str();
    for (const EntryDraft& e : {ServiceEntry(21, kType, QOR_FIXTURE_SERVICE_FILE), braced, zero, upper}) {
        ASSERT_EQ(S_OK, WriteServiceEntry(registry, e));
    }
    CqorEnumOfSvc* e = Create();
    ASSERT_NE(nullptr, e);
    // Four subkeys are written but only two are delivered: 21 under its plain name and 23 under
    // its upper-case name. The request for 10 therefore runs to the end.
    RunStep(e, {'G', 10, QORRC_AT_ENUM_END, {21, 23}});
    e->Release();
}

TEST_F(ServiceEnumerator, WithoutFetchedCountTheSlotsStillTell) {
    WriteMixedRegistry();
    CqorEnumOfSvc* e = Create();
    IUnknown* array[4] = {kJunk, kJunk, kJunk, kJunk};
    // Three of the four requested services exist. Without a count, the caller learns this from the
    // end code and from the null in the last slot.
    EXPECT_EQ(QORRC_AT_ENUM_END, e->GetNext(4, array, nullptr));
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(nullptr, array[i]);
        array[i]->Release();
    }
    EXPECT_EQ(nullptr, array[3]);
    // The scan is already at its end, yet Skip succeeds, and it too accepts a null count.
    EXPECT_EQ(S_OK, e->Skip(1, nullptr));
    e->Release();
}

TEST_F(ServiceEnumerator, RefusesNegativeCountsAndAMissingArrayTouchingNothing) {
    WriteMixedRegistry();
    CqorEnumOfSvc* e = Create();
    IUnknown* array[2] = {kJunk, kJunk};
    int32_t count = -7;
    EXPECT_EQ(E_INVALIDARG, e->GetNext(-1, array, &count));
    EXPECT_EQ(E_INVALIDARG, e->GetNext(1, nullptr, &count));
    EXPECT_EQ(E_INVALIDARG, e->Skip(-2, &count));
    EXPECT_EQ(kJunk, array[0]);
    EXPECT_EQ(-7, count);
    // A null array is acceptable when no slot is requested. Unlike the refused calls above, this
    // one writes the count.
    EXPECT_EQ(S_OK, e->GetNext(0, nullptr, &count));
    EXPECT_EQ(0, count);
    RunStep(e, {'G', 1, S_OK, {1}});  // the position did not move
    e->Release();
}

TEST_F(ServiceEnumerator, AnObjectHandedOutWithAnotherSuccessCodeIsGivenBack) {
    ASSERT_EQ(S_OK, WriteServiceEntry(registry, ServiceEntry(1, kType, QOR_FIXTURE_SERVICE_FILE, "S_FALSE")));
    ASSERT_EQ(S_OK, WriteServiceEntry(registry, ServiceEntry(2, kType, QOR_FIXTURE_SERVICE_FILE)));
    CqorEnumOfSvc* e = Create();
    ASSERT_NE(nullptr, e);
    // Only S_OK counts as a delivery. Service 1 answers S_FALSE with an object, so service 2 takes
    // slot 0, and slot 1 stays empty because no subkey is left.
    RunStep(e, {'G', 2, QORRC_AT_ENUM_END, {2}});
    ASSERT_EQ(2u, FixtureCalls().size());
    EXPECT_EQ(S_FALSE, FixtureCalls()[0].result);
    EXPECT_EQ(0, QorFixtureLiveObjects());  // the passed-over object was released, not leaked
    e->Release();
    EXPECT_EQ(1, owner.References());
}

TEST_F(ServiceEnumerator, AFailedRegistryReadEndsTheCallWithItsCode) {
    // A registry forwards AddRef to its owner, so the enumerator's reference does not keep this
    // local alive. The enumerator must be released before the function returns.
    CqorServiceRegistry missing(&owner, "Software\\QOR\\Tests\\No Such Registry", 1000, &allocator);
    CqorEnumOfSvc* e = Create(nullptr, &missing);
    ASSERT_NE(nullptr, e);
    // Creation succeeded although the path does not exist; the error appears at the first read. It
    // differs from the end code, and the slots are still cleared and the count set to 0.
    RunStep(e, {'G', 3, E_ACCESSDENIED, {}});
    e->Release();
}

// The services get the enumerator's context, owner and allocator, and its own copy of the locale.
TEST_F(ServiceEnumerator, HandsEachServiceItsOwnCopyOfTheLocale) {
    ASSERT_EQ(S_OK, WriteServiceEntry(registry, ServiceEntry(1, kType, QOR_FIXTURE_SERVICE_FILE)));
    for (bool withLocale : {true, false}) {
        SCOPED_TRACE(withLocale ? "locale" : "no locale");
        OleString locale = Ole("fr_FR");
        CqorEnumOfSvc* e = Create(withLocale ? locale.c_str() : nullptr);
        // The one block is the locale copy. Without a locale nothing is taken from the allocator,
        // so the enumerator itself does not come from there.
        EXPECT_EQ(withLocale ? 1 : 0, allocator.LiveBlocks());
        // Assigning the same length reuses the string's buffer, so a kept pointer would now read
        // "XXXXX" instead of "fr_FR".
        locale.assign(locale.size(), OLECHAR('X'));
        QorFixtureClearCalls();
        IUnknown* object = nullptr;
        ASSERT_EQ(S_OK, e->GetNext(1, &object, nullptr));
        const auto calls = FixtureCalls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(0x00C0FFEEu, calls[0].context);
        EXPECT_EQ(static_cast<IUnknown*>(&owner), calls[0].owner);
        EXPECT_EQ(static_cast<IMalloc*>(&allocator), calls[0].allocator);
        EXPECT_EQ(1000, calls[0].encoding);
        EXPECT_EQ(GuidText(IID_IUnknown), GuidText(calls[0].iid));
        EXPECT_EQ(withLocale, calls[0].hasLocale != 0);
        if (withLocale) {
            EXPECT_EQ(Ole("fr_FR"), OleString(calls[0].locale));
        }
        object->Release();
        e->Release();
        EXPECT_EQ(0, allocator.LiveBlocks());
    }
}

TEST_F(ServiceEnumerator, IsOneObjectUnderBothInterfacesAndTracesItsCount) {
    void* out = nullptr;
    const std::string created = CaptureStdout([&] {
        EXPECT_EQ(S_OK, CqorEnumOfSvc::Create(&owner, &allocator, &registry, kType, IID_IUnknown, 0, nullptr, IID_IUnknown, &out,
                                              modules));
    });
    // The registry is referenced first, then a query for the requested interface raises the
    // enumerator's own count from 0 to 1. That query supplies the caller's reference.
    EXPECT_EQ(std::string(kRegistryAddRefLine) + kQILine + AddRefLine(1), created);
    auto* e = static_cast<IEnumOfObject*>(out);

    void* again = nullptr;
    EXPECT_EQ(std::string(kQILine) + AddRefLine(2), CaptureStdout([&] { EXPECT_EQ(S_OK, e->QueryInterface(IID_IEnumOfObject, &again)); }));
    EXPECT_EQ(out, again);
    EXPECT_EQ(AddRefLine(3), CaptureStdout([&] { EXPECT_EQ(3u, e->AddRef()); }));
    EXPECT_EQ(ReleaseLine(2), CaptureStdout([&] { EXPECT_EQ(2u, e->Release()); }));

    // Starting from a non-null value shows that a refused query clears the pointer. It takes no
    // reference either, as the release to 1 below confirms.
    again = &again;
    EXPECT_EQ(E_NOINTERFACE, e->QueryInterface(IID_IqorSystem, &again));
    EXPECT_EQ(nullptr, again);
    // The trace line comes before the argument check, and no AddRef line follows because nothing
    // was handed out.
    EXPECT_EQ(kQILine, CaptureStdout([&] { EXPECT_EQ(E_INVALIDARG, e->QueryInterface(IID_IUnknown, nullptr)); }));
    EXPECT_EQ(ReleaseLine(1), CaptureStdout([&] { EXPECT_EQ(1u, e->Release()); }));
    // The enumerator reports zero before it lets go of the registry, so the two lines must come in
    // this order.
    EXPECT_EQ(std::string(kLastReleaseLine) + kRegistryReleaseLine, CaptureStdout([&] { EXPECT_EQ(0u, e->Release()); }));
}

// The enumerator keeps its owner (through the registry) and its allocator; the objects it hands
// out hold the owner on their own and outlive it.
TEST_F(ServiceEnumerator, KeepsItsOwnerAndAllocatorUntilItsLastRelease) {
    ASSERT_EQ(S_OK, WriteServiceEntry(registry, ServiceEntry(1, kType, QOR_FIXTURE_SERVICE_FILE)));
    const OleString locale = Ole("en_GB");
    CqorEnumOfSvc* e = Create(locale.c_str());
    ASSERT_NE(nullptr, e);
    // One reference is the test's and one the enumerator's, taken through the registry. The
    // delivered object adds the third below.
    EXPECT_EQ(2, owner.References());
    EXPECT_EQ(2, allocator.References());
    IUnknown* object = nullptr;
    ASSERT_EQ(S_OK, e->GetNext(1, &object, nullptr));
    EXPECT_EQ(3, owner.References());
    e->Release();
    EXPECT_EQ(2, owner.References());
    // The object is still alive here, so it holds a counted reference on the owner but none on the
    // allocator.
    EXPECT_EQ(1, allocator.References());
    EXPECT_EQ(0, allocator.LiveBlocks());
    object->Release();
    EXPECT_EQ(1, owner.References());
}

TEST_F(ServiceEnumerator, ConstructionFailureLeavesNothingHeld) {
    // The very first allocation fails. The locale passed below needs one, so creation stops there
    // and must give back any reference it took.
    allocator.FailAfter(0);
    void* out = &out;
    const OleString locale = Ole("en_GB");
    EXPECT_EQ(E_OUTOFMEMORY, CqorEnumOfSvc::Create(&owner, &allocator, &registry, kType, IID_IUnknown, 0, locale.c_str(),
                                                   IID_IEnumOfObject, &out, modules));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(1, owner.References());
    EXPECT_EQ(1, allocator.References());

    // Lifts the limit, so the second attempt gets past the locale copy and fails only at the
    // interface query. By then there is a block to free as well as references to drop.
    allocator.FailAfter(-1);
    out = &out;
    EXPECT_EQ(E_NOINTERFACE, CqorEnumOfSvc::Create(&owner, &allocator, &registry, kType, IID_IUnknown, 0, locale.c_str(),
                                                   IID_IqorSystem, &out, modules));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(1, owner.References());
    EXPECT_EQ(1, allocator.References());
    EXPECT_EQ(0, allocator.LiveBlocks());
}

}  // namespace
