// A service module whose loading leaves a mark: the moment the library is loaded, before anything
// of it is called, a line is added to the file QOR_TEST_MARKER names. Its entry refuses every
// service, so a store naming it shows only whether a program loaded it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "qor/qor.h"

namespace {

__attribute__((constructor)) void LeaveMark() {
    const char* mark = std::getenv("QOR_TEST_MARKER");
    if (mark == nullptr || mark[0] == '\0') return;
    const int fd = open(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    constexpr char kLine[] = "loaded\n";
    if (write(fd, kLine, sizeof kLine - 1) < 0) {
        // Nothing more to be done: the mark is the file itself.
    }
    close(fd);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT STDMETHODCALLTYPE
QOR_GetServiceObject(uint32_t, OLECHAR*, IMalloc*, IUnknown*, int32_t, const OLECHAR*, const GUID*, const GUID*,
                     const GUID*, void** out) {
    if (out != nullptr) *out = nullptr;
    return E_FAIL;
}
