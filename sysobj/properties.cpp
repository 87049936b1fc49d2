// The system's properties: nine fixed values, read by property identifier through the reader of
// their kind. A property asked of another kind's reader is not found.
#include "guid_text.h"
#include "system_object.h"

namespace qor {

namespace {

struct TextProperty {
    const GUID* id;
    const OLECHAR* text;  // null: made from the system's identifier
};
// These texts are the same for every System Object: qorProp_Locale answers "en-US" whatever locale
// the system was connected with. The prefix has no constant text because it contains serviceId_,
// which differs from object to object.
constexpr TextProperty kTexts[] = {
    {&qorProp_DisplayName, OLESTR("Varno System Object")},
    {&qorProp_VersionText, OLESTR("Varno System Object version A2")},
    {&qorProp_Locale, OLESTR("en-US")},
    {&qorProp_SystemOIIDPrefix, nullptr},
};

struct BooleanProperty {
    const GUID* id;
    uint16_t value;
};
constexpr BooleanProperty kBooleans[] = {
    {&qorProp_Boolean3790, 0},
    {&qorProp_UpdateFlag, 0},
    {&qorProp_Boolean37A8, 0},
};

struct IntegerProperty {
    const GUID* id;
    int32_t value;
};
constexpr IntegerProperty kIntegers[] = {
    {&qorProp_Integer37B5, 1000},
};

// Returns the row inside the constant table, not a copy, or null when the identifier is absent. It
// works for any row type with an id pointer, which must not be null. N comes from the array
// itself, so a row can be added without changing a count.
template <typename Row, size_t N>
const Row* Find(const Row (&rows)[N], const GUID& id) {
    for (const Row& row : rows) {
        if (IsEqualGUID(*row.id, id)) return &row;
    }
    return nullptr;
}

// The OIID prefix of the system's objects: the scheme and the system's identifier, 43 characters.
constexpr char kOIIDScheme[] = "qor:///";
// sizeof counts the terminator, so the scheme gives 8 - 1 = 7 characters and the identifier the
// other 36 of the 43.
constexpr size_t kOIIDPrefixLength = sizeof kOIIDScheme - 1 + kGuidTextLength;

void FormatOIIDPrefix(const GUID& system, OLECHAR (&text)[kOIIDPrefixLength + 1]) {
    char narrow[kOIIDPrefixLength + 1];
    // The scheme goes in without its terminator, since the identifier follows directly at index 7.
    std::memcpy(narrow, kOIIDScheme, sizeof kOIIDScheme - 1);
    GuidToTextA(&system, narrow + sizeof kOIIDScheme - 1);
    // The loop runs up to and including index 43, so the terminator behind the identifier is
    // widened with the text.
    for (size_t i = 0; i <= kOIIDPrefixLength; ++i) text[i] = static_cast<unsigned char>(narrow[i]);
}

}  // namespace

// An unknown property is answered before anything is written, so *out then keeps what the caller
// had in it. Callers must go by the result code, not by a null text.
HRESULT STDMETHODCALLTYPE CqorSystemObject::GetPropValStringById(const GUID* property, OLECHAR** out) {
    if (out == nullptr || property == nullptr) return E_INVALIDARG;
    const TextProperty* row = Find(kTexts, *property);
    if (row == nullptr) return QORRC_INVALID_PROPERTY_ID;
    // Declared outside the branch below because text may point into it until the copy for the
    // caller is made.
    OLECHAR prefix[kOIIDPrefixLength + 1];
    const OLECHAR* text = row->text;
    if (text == nullptr) {
        FormatOIIDPrefix(serviceId_, prefix);
        text = prefix;
    }
    // The caller frees the text with this system's allocator; without memory the result is null.
    return QOR_CREATE_STRING(allocator_, text, out);
}

HRESULT STDMETHODCALLTYPE CqorSystemObject::GetPropValBooleanById(const GUID* property, uint16_t* out) {
    if (out == nullptr || property == nullptr) return E_INVALIDARG;
    const BooleanProperty* row = Find(kBooleans, *property);
    if (row == nullptr) return QORRC_INVALID_PROPERTY_ID;
    *out = row->value;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CqorSystemObject::GetPropValInteger32ById(const GUID* property, int32_t* out) {
    if (out == nullptr || property == nullptr) return E_INVALIDARG;
    const IntegerProperty* row = Find(kIntegers, *property);
    if (row == nullptr) return QORRC_INVALID_PROPERTY_ID;
    *out = row->value;
    return S_OK;
}

// The one property of this kind is compared directly, without a table, since its value belongs to
// the object and not to a constant row.
HRESULT STDMETHODCALLTYPE CqorSystemObject::GetPropValIdById(const GUID* property, GUID* out) {
    if (out == nullptr || property == nullptr) return E_INVALIDARG;
    if (!IsEqualGUID(*property, qorProp_SystemId)) return QORRC_INVALID_PROPERTY_ID;
    *out = serviceId_;
    return S_OK;
}

// The operations this system does not support look at none of their arguments.
HRESULT STDMETHODCALLTYPE CqorSystemObject::PropertiesOperation1(ULONG_PTR, ULONG_PTR) { return QORRC_NOT_SUPPORTED; }
HRESULT STDMETHODCALLTYPE CqorSystemObject::PropertiesOperation2(ULONG_PTR, ULONG_PTR) { return QORRC_NOT_SUPPORTED; }
HRESULT STDMETHODCALLTYPE CqorSystemObject::PropertiesOperation3(ULONG_PTR, ULONG_PTR) { return QORRC_NOT_SUPPORTED; }
HRESULT STDMETHODCALLTYPE CqorSystemObject::PropertiesOperation4(ULONG_PTR, ULONG_PTR) { return QORRC_NOT_SUPPORTED; }
HRESULT STDMETHODCALLTYPE CqorSystemObject::PropertiesOperation5(ULONG_PTR, ULONG_PTR) { return QORRC_NOT_SUPPORTED; }
HRESULT STDMETHODCALLTYPE CqorSystemObject::PropertiesOperation6(ULONG_PTR, ULONG_PTR) { return QORRC_NOT_SUPPORTED; }
HRESULT STDMETHODCALLTYPE CqorSystemObject::PropertiesOperation7(ULONG_PTR, ULONG_PTR) { return QORRC_NOT_SUPPORTED; }
// This operation and the next take three arguments, the others two. The count matters even though
// the values are ignored: where STDMETHODCALLTYPE is stdcall, the called function removes its
// arguments from the stack, so a different count would unbalance the caller's stack.
HRESULT STDMETHODCALLTYPE CqorSystemObject::PropertiesOperation8(ULONG_PTR, ULONG_PTR, ULONG_PTR) { return QORRC_NOT_SUPPORTED; }
HRESULT STDMETHODCALLTYPE CqorSystemObject::PropertiesOperation9(ULONG_PTR, ULONG_PTR, ULONG_PTR) { return QORRC_NOT_SUPPORTED; }
HRESULT STDMETHODCALLTYPE CqorSystemObject::PropertiesOperation10(ULONG_PTR, ULONG_PTR) { return QORRC_NOT_SUPPORTED; }
HRESULT STDMETHODCALLTYPE CqorSystemObject::PropertiesOperation11(ULONG_PTR, ULONG_PTR) { return QORRC_NOT_SUPPORTED; }
HRESULT STDMETHODCALLTYPE CqorSystemObject::PropertiesOperation12(ULONG_PTR, ULONG_PTR) { return QORRC_NOT_SUPPORTED; }

}  // namespace qor
