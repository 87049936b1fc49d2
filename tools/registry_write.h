// Writing imported entries with the platform's registry calls, as the system writes an entry:
// a subkey of the key class the system gives its keys, holding REG_SZ values counted as the
// system counts them. An import that fails midway takes out again everything it wrote.
#pragma once

#include <string>
#include <vector>

#include "import_plan.h"
#include "import_record.h"

namespace qorreg {

// What an undo could not take out, and why.
struct Leftovers {
    std::vector<std::string> entries;  // "entry K of <registry>"
    std::vector<std::string> levels;   // key paths made by the import, left without subkeys
    LONG error = ERROR_SUCCESS;        // the platform's answer to the first that stayed
    size_t removed = 0;                // entries taken out
    bool Empty() const { return entries.empty() && levels.empty(); }
    // "entry K of the System Manager's registry, ... and the key HKEY_LOCAL_MACHINE\..."
    std::string Named() const;
};

// Takes out what a record names: each of its entries that is there, then each key path level
// the import made, deepest first, unless another entry has come to be below it.
Leftovers UndoRecord(const ImportRecord& record);

// The key path levels of a registry that do not exist yet, outermost first: those an import
// into it makes.
std::vector<std::string> MissingLevels(const char* path);

class ImportWriter {
public:
    ImportWriter() = default;
    // Whatever is neither committed nor undone is taken out again.
    ~ImportWriter();
    ImportWriter(const ImportWriter&) = delete;
    ImportWriter& operator=(const ImportWriter&) = delete;

    // Writes the registry's entries; ERROR_SUCCESS or the platform's error, failed naming the
    // entry that could not be written. Each entry's type is written last: an entry cut short is
    // one the system never takes for a service of any type.
    LONG Write(const ImportRegistry& registry, std::string& failed);
    // Keeps what was written.
    void Commit() { written_.clear(), madeKeys_.clear(); }
    // Takes out what was written; what could not be taken out is left named.
    Leftovers Undo();

private:
    std::vector<std::pair<std::string, std::string>> written_;  // registry path, entry name
    std::vector<std::string> madeKeys_;                         // levels of key paths this import made
};

}  // namespace qorreg
