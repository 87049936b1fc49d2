// What the user is told about a registry store this process could not use, beyond the error
// number its calls answer: one line, kept until the store is next looked for. Read through
// QorRegistryStoreProblem.
#pragma once

#include <string>

namespace qor::registry {

// Empty: the store was found usable (or could not be used for a reason the error number says).
void NoteStoreProblem(const std::string& line);

}  // namespace qor::registry
