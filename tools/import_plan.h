// What an import would write, checked whole before anything is written: which registries, which
// entries, each value as the file gives it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "layout.h"
#include "reg_file.h"
#include "registry_read.h"

namespace qorreg {

struct ImportEntry {
    std::string name;  // the subkey name as the file spells it
    GUID key{};
    std::array<std::optional<Utf16>, kEntryValueCount> values;
    int line = 0;
};

struct ImportRegistry {
    const char* path = nullptr;
    std::string title;
    std::vector<ImportEntry> entries;
};

// Maps the file onto the service registries' layout: only the two registries' key paths (and
// the keys above them, without values), entries named by their key's text, the six values of
// an entry and only those, each valid as the system writes it.
std::optional<RegFileError> PlanImport(const RegFile& file, std::vector<ImportRegistry>& out);

// Checks the plan against what a registry holds now: an entry of the same key must be the same
// entry (it is then left alone), and no other entry may have an imported entry's identifier and
// type. Drops the entries present already.
std::optional<RegFileError> CheckAgainst(const std::vector<StoredEntry>& present, ImportRegistry& planned, size_t& already);

}  // namespace qorreg
