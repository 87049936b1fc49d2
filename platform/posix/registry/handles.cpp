/*
 * Keeps the process's open handles in one map from handle value to key row and access, with a
 * mutex held for each operation. Adding stores a copy under a fresh value and finding copies it
 * out, so no caller keeps a reference into the map after the lock is released. Removing erases the
 * entry, and later lookups of that value fail.
 */
#include "handles.h"

#include <mutex>
#include <new>
#include <unordered_map>

namespace qor::registry {

namespace {

class HandleTable {
public:
    static HandleTable& Get() {
        static HandleTable* const table = new HandleTable;  // lives until the process ends
        return *table;
    }

    HKEY Add(const OpenKey& open) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Values are multiples of four, as the platform's, and are not handed out twice, so
        // a closed handle stays invalid instead of naming someone else's key.
        uintptr_t value;
        // Serial 1 gives 4, serial 2 gives 8. The shift drops the top two bits, so a wrapped
        // serial could give 0, which callers read as failure, or a value still open; both are
        // skipped.
        do {
            value = ++serial_ << 2;
        } while (value == 0 || open_.count(value) != 0);
        try {
            open_.emplace(value, open);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return reinterpret_cast<HKEY>(value);
    }

    LONG Find(HKEY handle, OpenKey* open) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = open_.find(reinterpret_cast<uintptr_t>(handle));
        // On failure the caller's OpenKey is left untouched.
        if (found == open_.end()) return ERROR_INVALID_HANDLE;
        *open = found->second;
        return ERROR_SUCCESS;
    }

    LONG Remove(HKEY handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        // erase returns 0 for an absent value, so closing a handle twice reports
        // ERROR_INVALID_HANDLE.
        return open_.erase(reinterpret_cast<uintptr_t>(handle)) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    }

    LONG Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<LONG>(open_.size());
    }

private:
    std::mutex mutex_;
    uintptr_t serial_ = 0;
    std::unordered_map<uintptr_t, OpenKey> open_;
};

}  // namespace

HKEY AddHandle(const OpenKey& open) { return HandleTable::Get().Add(open); }
LONG FindHandle(HKEY handle, OpenKey* open) { return HandleTable::Get().Find(handle, open); }
LONG RemoveHandle(HKEY handle) { return HandleTable::Get().Remove(handle); }
LONG CountHandles() { return HandleTable::Get().Count(); }

}  // namespace qor::registry
