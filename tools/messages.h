// qorreg's own messages: one line each on standard error, prefixed "qorreg: ", so that they can
// never be taken for the libraries' trace lines, which go to standard output.
#pragma once

#include <string>
#include <vector>

#include "qor/qor.h"

namespace qorreg {

// Exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kBadCommandLine = 2;

void Say(const std::string& line);
// Says line and gives kFailed.
int Fail(const std::string& line);
// Says line and where to read about the command, and gives kBadCommandLine.
int BadCommandLine(const std::string& command, const std::string& line);

// A count and what it counts, in the singular or the plural as the count wants: "1 entry",
// "2 entries", "0 entries".
std::string Counted(size_t count, const char* one, const char* many);

// Names joined as a sentence joins them: "a", "a and b", "a, b and c".
std::string Joined(const std::vector<std::string>& names);

// A result code as the 8 hexadecimal digits of its 32 bits, with its name when it is one of the
// platform's or the system's own: "0x80070005 (E_ACCESSDENIED)".
std::string CodeText(HRESULT code);
// A platform error number with its name: "ERROR_BADDB (1009)".
std::string PlatformErrorText(LONG error);
// Why a registry cannot be read or written, from the platform's error, for "cannot ...: <why>".
// Where the platform says more about its store (whose it is and why it was refused, say), that
// is the reason given.
std::string StoreProblem(LONG error, bool writing);

// What the platform says about its registry store beyond the error number of its last failure;
// empty where it says nothing more (always on Windows, whose registry has no store of ours).
std::string PlatformStoreProblem();

}  // namespace qorreg
