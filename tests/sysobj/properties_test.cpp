// The System Object's properties: each of the nine through the reader of its kind, the other
// readers' refusal, and the operations it does not support.
#include <gtest/gtest.h>

#include "system_fixture.h"
#include "vtable_slot.h"

namespace {

using namespace qortest;

using Properties = SystemObjectTest;

// One enumerator for each typed reader; the numeric value appears only in the failure trace, where
// Text is 0 and Id is 3.
enum class Kind { Text, Boolean, Integer, Id };

// What a reader of one kind answers for a property: the result, and the value as text.
std::pair<HRESULT, std::string> Read(IqorProperties* props, Kind kind, const GUID& id, IMalloc* allocator) {
    switch (kind) {
        case Kind::Text: {
            OLECHAR* text = reinterpret_cast<OLECHAR*>(&text);  // a sentinel: a refusal writes nothing
            const HRESULT hr = props->GetPropValStringById(&id, &text);
            // A refused read returns before the string is scanned or freed, because the pointer
            // may still be the sentinel.
            if (hr != S_OK) return {hr, text == reinterpret_cast<OLECHAR*>(&text) ? "untouched" : "written"};
            std::string value;
            for (const OLECHAR* p = text; *p != 0; ++p) value.push_back(static_cast<char>(*p));
            // Compares the length found by scanning to the terminator with the count the string
            // itself carries, so a wrong count or an embedded zero fails here.
            EXPECT_EQ(value.size(), QOR_GET_STRING_CHAR_COUNT(text));
            QOR_FREE_STRING(allocator, text);
            return {hr, value};
        }
        case Kind::Boolean: {
            uint16_t value = 0xA5A5;
            const HRESULT hr = props->GetPropValBooleanById(&id, &value);
            // The value is reported whatever the result code, so a reader that refuses but still
            // writes is caught. The sentinel is neither 0 nor 1 and cannot pass for a Boolean
            // answer.
            return {hr, value == 0xA5A5 ? "untouched" : std::to_string(value)};
        }
        case Kind::Integer: {
            int32_t value = 0x5A5A5A5A;
            const HRESULT hr = props->GetPropValInteger32ById(&id, &value);
            return {hr, value == 0x5A5A5A5A ? "untouched" : std::to_string(value)};
        }
        case Kind::Id: {
            GUID value;
            // Fills all 16 bytes with the pattern; the copy taken next is what the value is
            // compared with after the call.
            std::memset(&value, 0xA5, sizeof value);
            GUID sentinel = value;
            const HRESULT hr = props->GetPropValIdById(&id, &value);
            return {hr, IsEqualGUID(value, sentinel) ? "untouched" : GuidText(value)};
        }
    }
    // Reached only if kind is none of the four enumerators, since each case above returns.
    return {E_FAIL, ""};
}

// Reads each of the nine properties through all four readers, 36 reads in all: nine must succeed
// and the other 27 must refuse without writing.
TEST_F(Properties, EachPropertyAnswersThroughItsOwnKindOnly) {
    IqorSystem* system = Make();
    ASSERT_NE(nullptr, system);
    auto* props = Query<IqorProperties>(system, IID_IqorProperties);
    ASSERT_NE(nullptr, props);
    // Expected values are kept as text so that one comparison serves all four kinds. They belong
    // to an object from Make() with its defaults: no locale was given, yet "en-US" is answered,
    // and both SystemId and the prefix carry kExampleSystemId.
    const struct {
        const char* name;
        const GUID* id;
        Kind kind;
        const char* value;
    } properties[] = {
        {"DisplayName", &qorProp_DisplayName, Kind::Text, "Varno System Object"},
        {"VersionText", &qorProp_VersionText, Kind::Text, "Varno System Object version A2"},
        {"Locale", &qorProp_Locale, Kind::Text, "en-US"},
        {"SystemOIIDPrefix", &qorProp_SystemOIIDPrefix, Kind::Text, "qor:///07a17521-a626-11d0-b11f-0020af27a837"},
        {"Boolean3790", &qorProp_Boolean3790, Kind::Boolean, "0"},
        {"UpdateFlag", &qorProp_UpdateFlag, Kind::Boolean, "0"},
        {"Boolean37A8", &qorProp_Boolean37A8, Kind::Boolean, "0"},
        {"Integer37B5", &qorProp_Integer37B5, Kind::Integer, "1000"},
        {"SystemId", &qorProp_SystemId, Kind::Id, "07a17521-a626-11d0-b11f-0020af27a837"},
    };
    // Matches none of the property identifiers in the table, so all four readers must refuse it.
    const GUID unknown = {0x045C37FF, 0x7AAD, 0x11D1, {0x85, 0xE5, 0x00, 0xA0, 0x24, 0xE8, 0xA4, 0x52}};
    for (const auto& p : properties) {
        for (Kind kind : {Kind::Text, Kind::Boolean, Kind::Integer, Kind::Id}) {
            SCOPED_TRACE(std::string(p.name) + " read as kind " + std::to_string(static_cast<int>(kind)));
            const auto [hr, value] = Read(props, kind, *p.id, &allocator);
            if (kind == p.kind) {
                EXPECT_EQ(S_OK, hr);
                EXPECT_EQ(p.value, value);
            } else {
                EXPECT_EQ(QORRC_INVALID_PROPERTY_ID, hr);
                EXPECT_EQ("untouched", value);
            }
        }
    }
    for (Kind kind : {Kind::Text, Kind::Boolean, Kind::Integer, Kind::Id}) {
        EXPECT_EQ(QORRC_INVALID_PROPERTY_ID, Read(props, kind, unknown, &allocator).first);
    }
}

// Checks the string's memory layout directly: a byte count in the four bytes before the text, then
// the characters, then a terminator.
TEST_F(Properties, TheDisplayNameIsA38ByteQorString) {
    auto* props = Query<IqorProperties>(Make(), IID_IqorProperties);
    ASSERT_NE(nullptr, props);
    OLECHAR* text = nullptr;
    ASSERT_EQ(S_OK, props->GetPropValStringById(&qorProp_DisplayName, &text));
    uint32_t bytes = 0;
    // "Varno System Object" has 19 characters of two bytes each, so the count is 19 * 2 = 38,
    // without the terminator at index 19. Copying the bytes avoids reading them through a pointer
    // of another type.
    std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - 4, 4);
    EXPECT_EQ(38u, bytes);
    EXPECT_EQ(0, text[19]);
    QOR_FREE_STRING(&allocator, text);
}

// The last argument replaces the fixture's default identifier with null; the object must still be
// built and answer with zeros rather than fail.
TEST_F(Properties, AnObjectWithoutIdentifierHasTheZeroIdentifierAndPrefix) {
    auto* props = Query<IqorProperties>(Make(nullptr, nullptr, 0, nullptr), IID_IqorProperties);
    ASSERT_NE(nullptr, props);
    EXPECT_EQ("qor:///00000000-0000-0000-0000-000000000000", Read(props, Kind::Text, qorProp_SystemOIIDPrefix, &allocator).second);
    EXPECT_EQ(GuidText(GUID_NULL), Read(props, Kind::Id, qorProp_SystemId, &allocator).second);
}

TEST_F(Properties, NullArgumentsAndAFailedAllocationWriteNothing) {
    auto* props = Query<IqorProperties>(Make(), IID_IqorProperties);
    ASSERT_NE(nullptr, props);
    OLECHAR* text = nullptr;
    // The 7s are arbitrary non-zero values that must survive the refused calls.
    uint16_t flag = 7;
    int32_t number = 7;
    GUID id = GUID_NULL;
    EXPECT_EQ(E_INVALIDARG, props->GetPropValStringById(nullptr, &text));
    EXPECT_EQ(E_INVALIDARG, props->GetPropValStringById(&qorProp_DisplayName, nullptr));
    EXPECT_EQ(E_INVALIDARG, props->GetPropValBooleanById(nullptr, &flag));
    EXPECT_EQ(E_INVALIDARG, props->GetPropValBooleanById(&qorProp_UpdateFlag, nullptr));
    EXPECT_EQ(E_INVALIDARG, props->GetPropValInteger32ById(nullptr, &number));
    EXPECT_EQ(E_INVALIDARG, props->GetPropValInteger32ById(&qorProp_Integer37B5, nullptr));
    EXPECT_EQ(E_INVALIDARG, props->GetPropValIdById(nullptr, &id));
    EXPECT_EQ(E_INVALIDARG, props->GetPropValIdById(&qorProp_SystemId, nullptr));
    EXPECT_EQ(7, flag);
    EXPECT_EQ(7, number);
    EXPECT_EQ(nullptr, text);

    // Makes the next allocation fail; the -1 at the end lifts this again.
    allocator.FailAfter(0);
    // A non-null start shows that a failed allocation sets the result to null, unlike a refused
    // property identifier, which leaves the pointer as it was.
    text = reinterpret_cast<OLECHAR*>(&text);
    EXPECT_EQ(E_OUTOFMEMORY, props->GetPropValStringById(&qorProp_SystemOIIDPrefix, &text));
    EXPECT_EQ(nullptr, text);
    allocator.FailAfter(-1);
}

// The twelve operations it does not support answer 0x8004021C whatever they are given; called
// through their slots, with the argument count each one pops on the 32-bit build.
TEST_F(Properties, UnsupportedOperationsAnswerNotSupported) {
    auto* props = Query<IqorProperties>(Make(), IID_IqorProperties);
    ASSERT_NE(nullptr, props);
    using Two = HRESULT(STDMETHODCALLTYPE*)(void*, ULONG_PTR, ULONG_PTR);
    using Three = HRESULT(STDMETHODCALLTYPE*)(void*, ULONG_PTR, ULONG_PTR, ULONG_PTR);
    // Slots count from 0, and IUnknown takes 0 to 2. Of slots 3 to 18, these ten and the two below
    // are unsupported, which leaves 4, 6, 10 and 15 for the implemented readers. Reordering the
    // interface's methods would break these numbers.
    for (int slot : {3, 5, 7, 8, 9, 11, 12, 16, 17, 18}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(QORRC_NOT_SUPPORTED, Slot<Two>(props, slot)(props, 0, 0));
        // Neither 1 nor the all-ones value is a usable address, so an operation that followed its
        // arguments before refusing would be likely to crash here.
        EXPECT_EQ(QORRC_NOT_SUPPORTED, Slot<Two>(props, slot)(props, 1, ~ULONG_PTR{0}));
    }
    // These two take one argument more than the others. Under the 32-bit stdcall convention the
    // called function removes its arguments, so calling them through the two-argument type would
    // unbalance the stack.
    for (int slot : {13, 14}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(QORRC_NOT_SUPPORTED, Slot<Three>(props, slot)(props, 0, 0, 0));
    }
    // The implemented readers sit between them.
    using ReadBoolean = HRESULT(STDMETHODCALLTYPE*)(void*, const GUID*, uint16_t*);
    // Starts at 9 so that the 0 expected afterwards must have been written by the call.
    uint16_t flag = 9;
    EXPECT_EQ(S_OK, Slot<ReadBoolean>(props, 4)(props, &qorProp_UpdateFlag, &flag));
    EXPECT_EQ(0, flag);
    using ReadId = HRESULT(STDMETHODCALLTYPE*)(void*, const GUID*, GUID*);
    GUID id = GUID_NULL;
    EXPECT_EQ(S_OK, Slot<ReadId>(props, 15)(props, &qorProp_SystemId, &id));
    EXPECT_EQ(GuidText(kExampleSystemId), GuidText(id));
}

}  // namespace
