// What the benchmarks need of the C runtime and the operating system beyond the platform
// boundary's subset: descriptors to point standard output elsewhere, the heap's bytes in use,
// and a registry of their own. One implementation per build (platform_posix.cpp,
// platform_win32.cpp).
#pragma once

#include <cstdio>
#include <string>

namespace qorbench {

int DuplicateDescriptor(int fd);
// Makes to refer to what from refers to; false when it cannot.
bool MoveDescriptor(int from, int to);
void CloseDescriptor(int fd);
// A descriptor that writes to the null device, or -1.
int OpenNullDevice();
// A pipe in the mode standard output has by default: false when it cannot be made.
bool MakePipe(int* readEnd, int* writeEnd);
// Bytes read, 0 at the end, negative on failure.
long ReadDescriptor(int fd, void* buffer, unsigned size);
// A stream that writes to fd (and owns it).
FILE* StreamOnDescriptor(int fd);
// How the report names the null device.
const char* NullDeviceName();
// Whether fd writes to a pipe.
bool IsPipe(int fd);

// Bytes the C runtime's heap holds for the process's modules.
long long HeapBytesInUse();
// What HeapBytesInUse counts, for the report.
const char* HeapDescription();

// Makes the registry the benchmarks write to one of their own where the platform lets them
// choose (natively: QOR_REGISTRY, a file made for this run); says which registry it is.
std::string UseScratchRegistry();
// Removes a registry UseScratchRegistry made.
void RemoveScratchRegistry();

}  // namespace qorbench
