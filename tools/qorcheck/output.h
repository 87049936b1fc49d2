// What qorcheck prints: for a module, a line per check and a summary line, or one JSON document;
// for the installed modules, one table, or one JSON document.
#pragma once

#include <string>
#include <vector>

#include "../json_text.h"
#include "runner.h"

namespace qorcheck {

// "PASS name" and "FAIL name: why" lines, then the summary line.
std::string ModuleText(const ModuleReport& report);
std::string ModuleJson(const ModuleReport& report);

struct InstalledRow {
    ListedEntry entry;
    std::string registry;  // "manager", or the key of the system whose registry holds the entry
    ModuleReport report;
};

std::string InstalledText(const std::vector<InstalledRow>& rows, const std::vector<std::string>& problems);
std::string InstalledJson(const std::vector<InstalledRow>& rows, const std::vector<std::string>& problems);

using qortools::JsonString;

}  // namespace qorcheck
