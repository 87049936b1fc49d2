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

#else
#include "qor/platform_posix.h"
#define QOR_EXPORT extern "C" __attribute__((visibility("default")))
#endif
