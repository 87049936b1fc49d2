// The platform boundary: the Windows services the system is written against.
// On Windows the real headers serve; elsewhere qor's POSIX layer (libqorplatform)
// provides the same subset under the same names.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#define QOR_EXPORT extern "C" __declspec(dllexport)

// The C runtime's conversions between UTF-16 and the single-byte code page, and the wide
// number conversion: on Windows OLECHAR is wchar_t, so the runtime's own functions serve.
inline size_t QorWideToNarrow(char* dst, const OLECHAR* src, size_t max) { return wcstombs(dst, src, max); }
inline size_t QorNarrowToWide(OLECHAR* dst, const char* src, size_t max) { return mbstowcs(dst, src, max); }
inline long QorWideToLong(const OLECHAR* text) { return wcstol(text, nullptr, 10); }

// A C runtime stream's own lock, and bytes written past its buffer straight to its descriptor:
// one WriteFile for the call, newlines translated as the stream's text mode does.
inline void QorLockStream(FILE* stream) { _lock_file(stream); }
inline void QorUnlockStream(FILE* stream) { _unlock_file(stream); }
inline int QorWriteStreamDescriptor(FILE* stream, const char* data, size_t length) {
    return _write(_fileno(stream), data, static_cast<unsigned>(length));
}

// A stream that appends to the file at path, created when missing: opened for appending alone, so
// every write lands at the file's end however many writers share the file; text mode, as the
// standard streams. Null when the file cannot be opened.
inline FILE* QorOpenAppendStream(const char* path) {
    const HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_TEXT);
    if (descriptor < 0) {
        CloseHandle(file);
        return nullptr;
    }
    FILE* stream = _fdopen(descriptor, "a");
    if (stream == nullptr) _close(descriptor);
    return stream;
}

// Sets (or, with a null value, removes) a variable of the process's environment: in the C
// runtime's copy that getenv reads in every module, and in the one child processes inherit.
inline bool QorSetEnvironmentVariable(const char* name, const char* value) {
    return _putenv_s(name, value != nullptr ? value : "") == 0;
}

// A counter of the process that every module reaches, raised whenever the choice of where trace
// lines go changes, so that each module's writer reads the choice again only then. It lives in a
// page of the process's own, named by the process, made by the first module that asks and kept
// for the rest of the process; null when it cannot be made.
inline LONG volatile* QorTraceChoiceGeneration() {
    static LONG volatile* const word = []() -> LONG volatile* {
        char name[64];
        snprintf(name, sizeof name, "Local\\qor-trace-choice-%lu", static_cast<unsigned long>(GetCurrentProcessId()));
        const HANDLE page = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), name);
        if (page == nullptr) return nullptr;
        return static_cast<LONG volatile*>(MapViewOfFile(page, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG)));
    }();
    return word;
}

#else
#include "qor/platform_posix.h"
#define QOR_EXPORT extern "C" __attribute__((visibility("default")))
#endif
