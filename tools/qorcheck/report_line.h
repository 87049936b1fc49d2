// The lines the checking process reports to the checker, one event each:
//   begin NAME            a check starts
//   call WORDS            the call about to be made (a crash or a hang is put down to it)
//   pass NAME | fail NAME WHY | skip NAME WHY     a check's verdict
//   unloadable WHY        the module did not load, or has no entry point past the first run
//   entry KEY TYPE ID LOCATION PROFILE            one entry of a listed registry
//   unlisted WHY          the registry could not be listed
//   done                  the process has nothing more to report
// Fields that may hold blanks (a location, a profile) are written with %XX for every byte that
// is not printable ASCII, '%' included; "-" stands for a missing one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qorcheck {

std::string EncodeField(std::string_view text);
std::string DecodeField(std::string_view field);
// Text made one line: control characters become blanks.
std::string OneLine(std::string_view text);

// The line's first word, and the rest after one blank.
struct ReportLine {
    std::string word;
    std::string rest;
};
ReportLine SplitReportLine(std::string_view line);
std::vector<std::string> Fields(std::string_view text);

// The hidden first arguments that make this program the checking process of a module, or the
// process that lists an installed system's registry.
inline constexpr char kCheckingProcessArgument[] = "--checking-process";
inline constexpr char kListingProcessArgument[] = "--listing-process";

}  // namespace qorcheck
