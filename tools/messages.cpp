/*
 * Turns result codes and error numbers into the wording qorreg shows, and writes its messages to
 * standard error. Fail and BadCommandLine pass their line to Say and hand back an exit status, so
 * a caller can report and return in one statement. CodeText and PlatformErrorText look names up in
 * two constant tables, and StoreProblem builds a reason around PlatformErrorText. No state is kept
 * between calls.
 */
#include "messages.h"

#include <cstdio>

#include "machine.h"

namespace qorreg {

namespace {

struct Named {
    uint32_t value;
    const char* name;
};

// Held as unsigned 32-bit values because a failing HRESULT is negative as a signed number;
// CodeText casts before it looks here.
constexpr Named kCodes[] = {
    {0x80004001u, "E_NOTIMPL"},          {0x80004002u, "E_NOINTERFACE"},     {0x80004003u, "E_POINTER"},
    {0x80004005u, "E_FAIL"},             {0x8000FFFFu, "E_UNEXPECTED"},      {0x80070005u, "E_ACCESSDENIED"},
    {0x8007000Eu, "E_OUTOFMEMORY"},      {0x80070057u, "E_INVALIDARG"},      {0x8004020Bu, "QORRC_INVALID_PROPERTY_ID"},
    {0x8004021Au, "QORRC_ITEM_NOT_FOUND"}, {0x8004021Cu, "QORRC_NOT_SUPPORTED"}, {0x80040227u, "QORRC_BAD_RESOURCE_URL"},
    {0x8004025Au, "QORRC_NOT_UNIQUE"},   {0x80040277u, "QORRC_AT_ENUM_END"},
};

// A number without a row still prints: 5 gives "ERROR_ACCESS_DENIED (5)", while 7 gives "error 7".
constexpr Named kErrors[] = {
    {0, "ERROR_SUCCESS"},
    {2, "ERROR_FILE_NOT_FOUND"},
    {3, "ERROR_PATH_NOT_FOUND"},
    {5, "ERROR_ACCESS_DENIED"},
    {6, "ERROR_INVALID_HANDLE"},
    {8, "ERROR_NOT_ENOUGH_MEMORY"},
    {14, "ERROR_OUTOFMEMORY"},
    {87, "ERROR_INVALID_PARAMETER"},
    {161, "ERROR_BAD_PATHNAME"},
    {206, "ERROR_FILENAME_EXCED_RANGE"},
    {234, "ERROR_MORE_DATA"},
    {259, "ERROR_NO_MORE_ITEMS"},
    {1009, "ERROR_BADDB"},
    {1015, "ERROR_REGISTRY_CORRUPT"},
    {1016, "ERROR_REGISTRY_IO_FAILED"},
    {1018, "ERROR_KEY_DELETED"},
};

// Taking the array by reference lets N be deduced, so each table is searched whole without a
// length being passed. nullptr means no row matched, and the callers then show the number alone.
template <size_t N>
const char* NameOf(const Named (&table)[N], uint32_t value) {
    for (const Named& row : table) {
        if (row.value == value) return row.name;
    }
    return nullptr;
}

}  // namespace

void Say(const std::string& line) {
    // Prefix, text and line end go out in one fwrite by length, so a percent sign in the line is
    // never read as a format.
    const std::string whole = "qorreg: " + line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
}

int Fail(const std::string& line) {
    Say(line);
    return kFailed;
}

int BadCommandLine(const std::string& command, const std::string& line) {
    Say(line + (command.empty() ? " (qorreg --help lists the commands)" : " (qorreg " + command + " --help)"));
    return kBadCommandLine;
}

std::string Counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    // For a, b, c the separators are "", ", " and " and ". The test for the first name comes
    // first, so that a single name, which is also the last, gets no " and ".
    for (size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return out;
}

std::string CodeText(HRESULT code) {
    const auto value = static_cast<uint32_t>(code);
    char text[16];
    // "0x", 8 digits and the closing null take 11 of the 16 characters.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    const char* name = NameOf(kCodes, value);
    return name != nullptr ? std::string(text) + " (" + name + ")" : text;
}

std::string PlatformErrorText(LONG error) {
    const char* name = NameOf(kErrors, static_cast<uint32_t>(error));
    const std::string number = std::to_string(static_cast<long>(error));
    return name != nullptr ? std::string(name) + " (" + number + ")" : "error " + number;
}

std::string StoreProblem(LONG error, bool writing) {
    std::string platform = " (the platform answers " + PlatformErrorText(error) + ")";
    // The hint joins the trailing part, so it follows whichever reason is chosen below. A path not
    // found counts here too, but reading never brings the hint.
    if (writing && (error == ERROR_ACCESS_DENIED || error == ERROR_PATH_NOT_FOUND)) {
        if (const std::string hint = WriteRefusedHint(); !hint.empty()) platform += "; " + hint;
    }
    // The platform's own account comes before the switch and replaces its general reasons; the
    // error number is still appended.
    if (const std::string said = PlatformStoreProblem(); !said.empty()) return said + platform;
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return std::string(writing ? "no permission to write the registry" : "no permission to read the registry") +
                   platform;
        case ERROR_BADDB:
        case 1015:  // ERROR_REGISTRY_CORRUPT
            return "the registry store is damaged" + platform;
        case ERROR_REGISTRY_IO_FAILED:
            return "the registry store cannot be read or written" + platform;
        case ERROR_PATH_NOT_FOUND:
            return "the registry store cannot be found or made" + platform;
        case ERROR_FILENAME_EXCED_RANGE:
            return "the registry store's path is longer than the system allows" + platform;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return "not enough memory" + platform;
        default:
            return "the registry cannot be " + std::string(writing ? "written" : "read") + platform;
    }
}

}  // namespace qorreg
