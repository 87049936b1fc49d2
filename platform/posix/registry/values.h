// The values of the emulated registry's keys as rows of the store, read through the session's
// cache like the keys.
#pragma once

#include <string>
#include <string_view>

#include "names.h"
#include "store.h"

namespace qor::registry {

// The value of that name: ERROR_KEY_DELETED when the key no longer exists, ERROR_FILE_NOT_FOUND
// when it has no such value.
LONG LoadValue(Session& s, int64_t key, const Text& name, DWORD* type, std::string* data);
// ERROR_KEY_DELETED when the key no longer exists.
LONG StoreValue(Session& s, int64_t key, const Text& name, DWORD type, std::string_view data);

}  // namespace qor::registry
