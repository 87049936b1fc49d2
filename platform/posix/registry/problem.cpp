/*
 * Keeps one line of text for the whole process behind a mutex, replaced by each note and copied
 * out to the caller on request.
 */
#include "problem.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "qor/platform.h"

namespace qor::registry {

namespace {

struct Noted {
    std::mutex mutex;
    std::string line;
};

Noted& Problem() {
    static Noted* const noted = new Noted;  // lives until the process ends
    return *noted;
}

}  // namespace

void NoteStoreProblem(const std::string& line) {
    Noted& noted = Problem();
    std::lock_guard<std::mutex> lock(noted.mutex);
    try {
        noted.line = line;
    } catch (const std::bad_alloc&) {
        // Out of memory, no line is better than one about an earlier problem.
        noted.line.clear();
    }
}

}  // namespace qor::registry

QOR_PLATFORM_API DWORD QorRegistryStoreProblem(char* text, DWORD size) {
    qor::registry::Noted& noted = qor::registry::Problem();
    std::lock_guard<std::mutex> lock(noted.mutex);
    if (text != nullptr && size > 0) {
        // A line of 10 bytes with size 4 gives 3 bytes and the terminator, and the call still
        // returns 10.
        const size_t copied = std::min<size_t>(noted.line.size(), size - 1);
        std::memcpy(text, noted.line.data(), copied);
        text[copied] = '\0';
    }
    return static_cast<DWORD>(noted.line.size());
}
