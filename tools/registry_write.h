// Writing imported entries with the platform's registry calls, as the system writes an entry:
// a subkey of the key class the system gives its keys, holding REG_SZ values counted as the
// system counts them. An import that fails midway takes out again everything it wrote.
#pragma once

#include <string>
#include <vector>

#include "import_plan.h"

namespace qorreg {

class ImportWriter {
public:
    ImportWriter() = default;
    // Whatever is not committed is taken out again.
    ~ImportWriter();
    ImportWriter(const ImportWriter&) = delete;
    ImportWriter& operator=(const ImportWriter&) = delete;

    // Writes the registry's entries; ERROR_SUCCESS or the platform's error, failed naming the
    // entry that could not be written.
    LONG Write(const ImportRegistry& registry, std::string& failed);
    // Keeps what was written.
    void Commit() { written_.clear(), madeKeys_.clear(); }

private:
    void Undo();

    std::vector<std::pair<std::string, std::string>> written_;  // registry path, entry name
    std::vector<std::string> madeKeys_;                         // levels of key paths this import made
};

}  // namespace qorreg
