/*
 * Turns a result code into text for the client: a known code is found by binary search in a
 * constant table, and another is described by its numeric parts. GetResultCodeDescription asks
 * FindResultCodeText first and turns to FormatFallback when that gives null. Either way the text
 * is copied for the caller, and the returned status tells a known code from an unknown one. The
 * search depends on the rows ascending by unsigned code, which is checked at compile time.
 */
#include "result_codes.h"

#include <algorithm>
#include <cstdio>

#include "system_object.h"

namespace qor {

namespace {

// Every text begins with one blank; the platform's standard codes carry their name, warnings
// "(Warning)". The texts stand as clients know them, doubled blanks included.
constexpr ResultCodeText kTable[] = {
    {0x00000000U, OLESTR(" (S_OK) Success.")},
    {0x00040216U, OLESTR(" (Warning) Indicates that more data is required to complete the browse connection operation.")},
    {0x00040232U, OLESTR(" (Warning) End of stream was encountered before the requested number of bytes was read.")},
    {0x80004002U, OLESTR(" (E_NOINTERFACE) The requested interface is not supported by this object.")},
    {0x80004005U, OLESTR(" (E_FAIL) The operation failed.")},
    {0x8000FFFFU, OLESTR(" (E_UNEXPECTED) An unexpected error occurred.")},
    {0x80040201U, OLESTR(" The progress callback indicated that the method should be aborted.")},
    {0x80040204U, OLESTR(" The supplied identifier does not reference an available class of object.")},
    {0x80040206U, OLESTR(" The index specified does not reference a valid property or list element.")},
    {0x80040208U, OLESTR(" The lock type is invalid.")},
    {0x80040209U, OLESTR(" An inappropriate object was passed as parameter to this function. For example, the object does not support a required interface or is of an inappropriate class.")},
    {0x8004020BU, OLESTR(" A property identifier is not valid.")},
    {0x8004020CU, OLESTR(" Invalid Result Code.")},
    {0x8004020DU, OLESTR(" An object is not from the current document space.")},
    {0x8004020EU, OLESTR(" The desired protection level is not supported by the doc space.")},
    {0x80040215U, OLESTR(" The logical connection of the current object to the persistent store has been lost permanently. The operation could not be completed.")},
    {0x80040218U, OLESTR(" The logical connection to the document space has been disconnected.")},
    {0x8004021AU, OLESTR(" Requested item not found.")},
    {0x8004021BU, OLESTR(" The object is not locked.")},
    {0x8004021CU, OLESTR(" This method is not supported in the context of this session or object.")},
    {0x8004021DU, OLESTR(" The object has been deleted since it was retrieved.")},
    {0x8004021EU, OLESTR(" The lock(s) on the persistent object prohibit the attempted operation.")},
    {0x8004021FU, OLESTR(" The object has been modified since it was retrieved.")},
    {0x80040222U, OLESTR(" The requested property currently has no value.")},
    {0x80040223U, OLESTR(" The indicated resource was not found.")},
    {0x80040225U, OLESTR(" The URL protocol specified in the reference is not supported.")},
    {0x80040227U, OLESTR(" The resource URL is not syntactically valid.")},
    {0x80040229U, OLESTR(" The value given for a property or list element lies outside the permitted range or value set, or exceeds the maximum length allowed.")},
    {0x8004022BU, OLESTR(" The object cannot be deleted because it holds references to other objects.")},
    {0x8004022CU, OLESTR(" The object cannot be deleted because it is referenced by other objects.")},
    {0x8004022DU, OLESTR(" Method failed because an object or property is read-only.")},
    {0x8004022FU, OLESTR(" The supplied buffer does not contain a valid OIID.")},
    {0x80040230U, OLESTR(" The query contains an invalid From Expression.")},
    {0x80040231U, OLESTR(" An error has occurred reading or writing a hardware device.")},
    {0x80040236U, OLESTR(" The network needed to perform this operation is not available.")},
    {0x80040238U, OLESTR(" The version series has no current version.")},
    {0x8004023AU, OLESTR(" The connection is already holding a request for a reservation.  There cannot be more than one at a time.")},
    {0x8004023BU, OLESTR(" The condition of the version series does not permit a reservation, though no reservation is currently present.")},
    {0x8004023CU, OLESTR(" The version series is already holding a reservation.")},
    {0x8004023DU, OLESTR(" The object cannot be saved because required reference to it is absent. For example, it may be required to be in a container and no appropriate relationship object exists.")},
    {0x8004023FU, OLESTR(" Creation of objects of the specified class is not supported.")},
    {0x80040241U, OLESTR(" Result sets were truncated in different component scopes for different reasons.")},
    {0x80040243U, OLESTR(" A result set was truncated because it exceeded the maximum result items parameter.")},
    {0x80040245U, OLESTR(" A query node is missing one or more operands.")},
    {0x80040246U, OLESTR(" A query node has extra operands.")},
    {0x80040247U, OLESTR(" An operand is incorrect in datatype, form, or class.")},
    {0x80040248U, OLESTR(" An operator ID is not defined in the metadata of the current scope.")},
    {0x8004024AU, OLESTR(" Illegal select list element.")},
    {0x8004024BU, OLESTR(" Illegal 'order by' list element.")},
    {0x8004024CU, OLESTR(" The select list of a subquery contains an inappropriate number of elements.")},
    {0x8004024DU, OLESTR(" A property referred to in the query order by list is not orderable.")},
    {0x8004024EU, OLESTR(" There is a circular reference loop or a shared node in the query.")},
    {0x80040250U, OLESTR(" A time limit has been exceeded.")},
    {0x80040251U, OLESTR(" The datatype of the query root node of an 'IN' subquery does not match that of the property in the select list.")},
    {0x80040253U, OLESTR(" The value of a query node's searchable class occurrence property is not present in the query.")},
    {0x80040254U, OLESTR(" Illegal value for the protection level parameter.")},
    {0x80040255U, OLESTR(" The metadata in the persistent store has been changed so that it does not match the client's current copy of the metadata.")},
    {0x80040256U, OLESTR(" The Version Series is not holding a reservation at this time.")},
    {0x80040257U, OLESTR(" One or more of the Reservations is not the current reservation in the VersionSeries to which it refers.")},
    {0x80040258U, OLESTR(" The user is already authenticated.")},
    {0x80040259U, OLESTR(" The user is not authenticated.")},
    {0x8004025AU, OLESTR(" A uniqueness requirement has been violated.")},
    {0x8004025BU, OLESTR(" The service registry entry is not currently published.")},
    {0x8004025CU, OLESTR(" The operation is disallowed by the QOR Specification.")},
    {0x80040267U, OLESTR(" The method invoked is inappropriate for the datatype of the property.")},
    {0x80040268U, OLESTR(" The number of elements in a list is outside the permitted range.")},
    {0x80040269U, OLESTR(" The operation violates a constraint of the implementation.")},
    {0x8004026AU, OLESTR(" The object cannot be saved because it references another object which is not persistent.")},
    {0x8004026BU, OLESTR(" A required property value has not been set.")},
    {0x8004026CU, OLESTR(" A class, operator or property in one component scope unifies with more than one such entity in another component scope.")},
    {0x8004026DU, OLESTR(" An operator could not be merged because it has conflicting signatures in component scopes.")},
    {0x8004026EU, OLESTR(" The merge would create an invalid operand description.")},
    {0x8004026FU, OLESTR(" A property could not be merged because there is a conflict of conflicting datatype or cardinality in component scopes.")},
    {0x80040270U, OLESTR(" Merged scope creation failed because there would be no supported collation sequences.")},
    {0x80040271U, OLESTR(" A property referred to in the Selections list is not selectable.")},
    {0x80040272U, OLESTR(" A property referred to in the Query Expression is not searchable.")},
    {0x80040273U, OLESTR(" A class referred to in the From Expression is not searchable.")},
    {0x80040274U, OLESTR(" A network error has occurred.  It is undetermined as to whether retrying the method might succeed. The operation could not be completed.")},
    {0x80040275U, OLESTR(" The result set was truncated explicitly by a call on IqorResultSet:: TerminateResults. No further rows will be returned unless ReExecuteQuery is executed. This is a failure code - no row is returned.")},
    {0x80040276U, OLESTR(" The query ran to successful completion without encountering any constraints on time limits, number of rows generated, or any other constraints, and there are no more result rows that satisfy the query. A result row is not returned.  No more result rows will be returned unless ReExecuteQuery is executed.")},
    {0x80040277U, OLESTR(" The enumerator object is positioned at the end of the component objects.")},
    {0x80040278U, OLESTR(" A particular join operator in the query is supported, but the operator does not support the join between the particular operands specified in the query.")},
    {0x80040279U, OLESTR(" The current scope does not support three valued elimination.")},
    {0x8004027AU, OLESTR(" There is no available document space with the specified QorId.")},
    {0x8004027BU, OLESTR(" The implementation does not support multiple different checkins on the same object (i.e., threaded versioning).")},
    {0x8004027CU, OLESTR(" The call on this primary intentional method logically conflicts with a prior call on a different primary intentional method.")},
    {0x8004027DU, OLESTR(" The stream cannot be positioned as requested.")},
    {0x8004027EU, OLESTR(" The scope does not support the request for distinct result rows.")},
    {0x8004027FU, OLESTR(" The specified collation sequence is not known or supported by the scope.")},
    {0x80040280U, OLESTR(" An unacceptable value was provided for an ordering parameter.")},
    {0x80070005U, OLESTR(" (E_ACCESSDENIED) The requester has insufficient access rights to perform the requested operation.")},
    {0x8007000EU, OLESTR(" (E_OUTOFMEMORY) Insufficient memory to complete the operation.")},
    {0x80070057U, OLESTR(" (E_INVALIDARG) Invalid input parameter.")},
};

// A new row must go in at its place by code. A row out of order stops the build here; without this
// check the binary search could miss codes with no sign of it. The codes compare as unsigned, so
// 0x00040232 comes before 0x80004002, which is negative as an HRESULT. Equal neighbours pass,
// since neither is less than the other, but the search finds the first of them, so give each code
// one row.
static_assert(std::is_sorted(std::begin(kTable), std::end(kTable),
                             [](const ResultCodeText& a, const ResultCodeText& b) { return a.code < b.code; }));

// A code without a row is described by its three parts.
constexpr size_t kFallbackChars = 80;
// The array reference fixes the caller's buffer at kFallbackChars characters, so no length is
// passed. The text takes 57 of the 80: 48 of fixed wording, one digit of severity and four each of
// facility and code. Longer wording has to stay within the buffer, or snprintf cuts it short.
void FormatFallback(HRESULT code, OLECHAR (&text)[kFallbackChars]) {
    // Made unsigned before the shifts: a negative HRESULT shifted right would bring its sign bit
    // along, and the severity would read ffffffff instead of 1.
    const auto value = static_cast<uint32_t>(code);
    char narrow[kFallbackChars];
    // Severity is the top bit, facility bits 16 to 28, code the low 16 bits. For 0x80040203, which
    // has no row, value >> 31 is 1, 0x8004 & 0x1FFF is 0004 and the low half is 0203, giving
    // "severity = 1, facility =  0004, code = 0203". Bits 29 and 30 are masked away, so 0xA0040203
    // gives the same text.
    std::snprintf(narrow, sizeof narrow, "no error msg: severity = %x, facility =  %04x, code = %04x",
                  static_cast<unsigned>(value >> 31), static_cast<unsigned>((value >> 16) & 0x1FFF),
                  static_cast<unsigned>(value & 0xFFFF));
    // Widens by index over the whole buffer, so the terminator at index 57 goes along and ends the
    // wide text too.
    for (size_t i = 0; i < kFallbackChars; ++i) text[i] = static_cast<unsigned char>(narrow[i]);
}

}  // namespace

// The span views the constant table itself: it stays valid as long as the library is loaded, and
// nothing is copied or to be freed.
std::span<const ResultCodeText> ResultCodeTable() { return kTable; }

// The text returned is the table's own literal, so callers must not free it;
// GetResultCodeDescription copies it before handing it to a client.
const OLECHAR* FindResultCodeText(HRESULT code) {
    // The search must compare codes the way the table is sorted. As a signed value, every failure
    // code would count as less than the first row, S_OK, and would not be found.
    const auto value = static_cast<uint32_t>(code);
    // Gives the first row whose code is not less than value, which need not be a match: 0x80040203
    // lands on the row of 0x80040204.
    const auto row = std::lower_bound(std::begin(kTable), std::end(kTable), value,
                                      [](const ResultCodeText& r, uint32_t c) { return r.code < c; });
    // The end is tested first because a value above the last row, 0x80070057, leaves no row to
    // read. The comparison of codes then turns a mere neighbour into null.
    return row != std::end(kTable) && row->code == value ? row->text : nullptr;
}

// An unknown code is answered with E_INVALIDARG and a text all the same, so a caller has to free
// the text in that case too. S_FALSE, value 1, shows this: it has no row, and the client gets
// E_INVALIDARG with "severity = 0, facility =  0000, code = 0001". A null out gives the same
// status without any text.
HRESULT STDMETHODCALLTYPE CqorSystemObject::GetResultCodeDescription(HRESULT code, OLECHAR** out) {
    if (out == nullptr) return E_INVALIDARG;
    // Lives until the function returns, because text may still point into it when the copy is
    // made.
    OLECHAR fallback[kFallbackChars];
    const OLECHAR* text = FindResultCodeText(code);
    // Settled before text is redirected to the fallback, after which a known and an unknown code
    // could no longer be told apart by the pointer.
    const HRESULT answer = text != nullptr ? S_OK : E_INVALIDARG;
    if (text == nullptr) {
        FormatFallback(code, fallback);
        text = fallback;
    }
    const HRESULT made = QOR_CREATE_STRING(allocator_, text, out);
    // A failed copy takes precedence over the answer about the code: S_OK would promise a text
    // that was not made.
    return made == S_OK ? answer : made;
}

}  // namespace qor
