// The benchmarks' platform needs, Windows: the C runtime's low-level descriptors and its heap.
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <windows.h>

#include "bench_platform.h"

namespace qorbench {

int DuplicateDescriptor(int fd) { return _dup(fd); }
bool MoveDescriptor(int from, int to) { return _dup2(from, to) == 0; }
void CloseDescriptor(int fd) {
    if (fd >= 0) _close(fd);
}
int OpenNullDevice() { return _open("NUL", _O_WRONLY | _O_TEXT); }

bool MakePipe(int* readEnd, int* writeEnd) {
    int fds[2];
    // Text mode, as the C runtime gives standard output; the reading end takes the bytes as
    // they are.
    if (_pipe(fds, 1 << 16, _O_TEXT | _O_NOINHERIT) != 0) return false;
    _setmode(fds[0], _O_BINARY);
    *readEnd = fds[0];
    *writeEnd = fds[1];
    return true;
}

long ReadDescriptor(int fd, void* buffer, unsigned size) { return _read(fd, buffer, size); }

FILE* StreamOnDescriptor(int fd) { return _fdopen(fd, "w"); }
const char* NullDeviceName() { return "NUL"; }

bool IsPipe(int fd) {
    const intptr_t handle = _get_osfhandle(fd);
    return handle != -1 && GetFileType(reinterpret_cast<HANDLE>(handle)) == FILE_TYPE_PIPE;
}

long long HeapBytesInUse() {
    _HEAPINFO entry{};
    long long total = 0;
    while (_heapwalk(&entry) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY) total += static_cast<long long>(entry._size);
    }
    return total;
}

const char* HeapDescription() { return "bytes in use in the C runtime's heap (_heapwalk), where malloc and new of every module go"; }

std::string UseScratchRegistry() {
    return "the Windows registry of this prefix or machine; the benchmarks refuse a System Manager registry that holds "
           "entries not their own";
}

void RemoveScratchRegistry() {}

}  // namespace qorbench
