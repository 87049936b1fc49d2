// A service module loaded as the system's loader loads it, and, when it does not load, the
// loader's own reason: natively what the dynamic loader says (a file not found, an undefined
// symbol, not a library), on Windows the system's message for its error.
#pragma once

#include <string>

#include "qor/object.h"
#include "text.h"

namespace qorreg {

// Loads the module at location into out: true, or false with the loader's reason in reason.
bool LoadModule(const Utf16& location, qor::Library& out, std::string& reason);

}  // namespace qorreg
