// The subset of the Windows API that qor's POSIX layer (libqorplatform.so) provides,
// declared under the Windows names and with the Windows types of the same width.
// Included only through qor/platform.h.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#define QOR_PLATFORM_API extern "C" __attribute__((visibility("default")))

#define WINAPI
#define STDMETHODCALLTYPE
#define STDAPI extern "C" HRESULT

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using BOOL = int32_t;
using HRESULT = int32_t;
using SIZE_T = size_t;
using ULONG_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using CHAR = char;
using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using LPVOID = void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LSTATUS = LONG;
using REGSAM = DWORD;

#define OLESTR(str) u##str
#define TRUE 1
#define FALSE 0

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFGUID = const GUID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IMalloc = {0x00000002, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// ---- result codes ---------------------------------------------------------------------
#define S_OK ((HRESULT)0x00000000)
#define S_FALSE ((HRESULT)0x00000001)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_ACCESSDENIED ((HRESULT)0x80070005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// ---- COM: IUnknown, IMalloc, identifiers ----------------------------------------------
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
using LPUNKNOWN = IUnknown*;

struct IMalloc : IUnknown {
    virtual void* STDMETHODCALLTYPE Alloc(SIZE_T cb) = 0;
    virtual void* STDMETHODCALLTYPE Realloc(void* pv, SIZE_T cb) = 0;
    virtual void STDMETHODCALLTYPE Free(void* pv) = 0;
    virtual SIZE_T STDMETHODCALLTYPE GetSize(void* pv) = 0;
    virtual int STDMETHODCALLTYPE DidAlloc(void* pv) = 0;
    virtual void STDMETHODCALLTYPE HeapMinimize() = 0;
};
using LPMALLOC = IMalloc*;

#define MEMCTX_TASK 1

// Memory context 1 gives the process's one task allocator; any other context E_INVALIDARG.
QOR_PLATFORM_API HRESULT CoGetMalloc(DWORD dwMemContext, IMalloc** ppMalloc);
// A random version-4 identifier from the operating system's random source.
QOR_PLATFORM_API HRESULT CoCreateGuid(GUID* pguid);

// ---- OLE Automation strings -----------------------------------------------------------
QOR_PLATFORM_API BSTR SysAllocString(const OLECHAR* psz);
QOR_PLATFORM_API UINT SysStringByteLen(BSTR bstr);
QOR_PLATFORM_API UINT SysStringLen(BSTR bstr);
QOR_PLATFORM_API void SysFreeString(BSTR bstr);

// ---- interlocked counters and critical sections ---------------------------------------
inline LONG InterlockedIncrement(LONG volatile* addend) {
    return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* addend) {
    return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

// Recursive, like the Windows critical section; storage large enough for a pthread mutex.
struct CRITICAL_SECTION {
    alignas(16) unsigned char opaque[64];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
QOR_PLATFORM_API void InitializeCriticalSection(LPCRITICAL_SECTION cs);
QOR_PLATFORM_API void EnterCriticalSection(LPCRITICAL_SECTION cs);
QOR_PLATFORM_API void LeaveCriticalSection(LPCRITICAL_SECTION cs);
QOR_PLATFORM_API void DeleteCriticalSection(LPCRITICAL_SECTION cs);

// ---- version ----------------------------------------------------------------------------
// An NT-family value (high bit clear): major 6, minor 2, build 9200.
QOR_PLATFORM_API DWORD GetVersion();

// ---- registry -----------------------------------------------------------------------------
struct QorRegKey;
using HKEY = QorRegKey*;
using PHKEY = HKEY*;
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define READ_CONTROL 0x00020000
#define DELETE 0x00010000
#define WRITE_DAC 0x00040000
#define WRITE_OWNER 0x00080000
#define SYNCHRONIZE 0x00100000
#define MAXIMUM_ALLOWED 0x02000000
#define GENERIC_ALL 0x10000000
#define GENERIC_EXECUTE 0x20000000
#define GENERIC_WRITE 0x40000000
#define GENERIC_READ 0x80000000
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x20019
#define KEY_EXECUTE 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_NOACCESS 998L
#define ERROR_KEY_DELETED 1018L
#define ERROR_BADDB 1009L
#define ERROR_REGISTRY_IO_FAILED 1016L
#define ERROR_CHILD_MUST_BE_VOLATILE 1021L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L

QOR_PLATFORM_API LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
QOR_PLATFORM_API LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                                         REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                                         LPDWORD lpdwDisposition);
QOR_PLATFORM_API LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                                       LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
QOR_PLATFORM_API LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                          LPDWORD lpcbData);
QOR_PLATFORM_API LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                          LPDWORD lpcbData);
// Text (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) whose last counted character is not NUL but is
// followed by one is stored with that NUL, as the platform does: the character after the count
// is read, so such text must lie in a buffer that goes on past the count.
QOR_PLATFORM_API LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                                        DWORD cbData);
QOR_PLATFORM_API LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                                        DWORD cbData);
QOR_PLATFORM_API LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
QOR_PLATFORM_API LSTATUS RegCloseKey(HKEY hKey);

// Diagnostics of the emulation (not a Windows function): registry handles open in this process.
QOR_PLATFORM_API LONG QorRegistryOpenHandleCount();
// Why the registry store could not be used, when its calls' error number does not say it all: one
// line of UTF-8 text naming the store and the cause ("the registry store /srv/r.db is not used:
// it belongs to user nobody (uid 65534), not to you or root"), kept until the store is next looked
// for; empty when nothing more is to be said. A store that is refused for whom it belongs to, or
// for who may write it, its folder or a link on the way, answers ERROR_ACCESS_DENIED, and nothing
// of it is read. Copies at most size - 1 bytes and a terminator into text (none when text is
// null or size 0) and returns the length of the whole line.
QOR_PLATFORM_API DWORD QorRegistryStoreProblem(char* text, DWORD size);

// ---- dynamic libraries --------------------------------------------------------------------
using HMODULE = void*;
using HINSTANCE = void*;
using FARPROC = void (*)();

QOR_PLATFORM_API HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
QOR_PLATFORM_API HMODULE LoadLibraryA(LPCSTR lpLibFileName);
QOR_PLATFORM_API FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
QOR_PLATFORM_API BOOL FreeLibrary(HMODULE hLibModule);

// ---- C runtime text conversions over 16-bit OLECHAR ----------------------------------------
// The single-byte conversions of the C runtime's "C" locale, as on Windows: units 0..255 map
// to the byte of the same value; a unit above 255 stops the conversion and the result is
// (size_t)-1 with errno EILSEQ, the buffer holding what was converted before it. Without a
// buffer, every unit counts as one byte. Like wcstombs/mbstowcs: at most max units are written
// and the terminator only when it fits.
QOR_PLATFORM_API size_t QorWideToNarrow(char* dst, const OLECHAR* src, size_t max);
QOR_PLATFORM_API size_t QorNarrowToWide(OLECHAR* dst, const char* src, size_t max);
// Base-10 conversion with the range of a 32-bit long, as wcstol on Windows: leading white
// space, an optional sign, digits; out of range clamps to LONG's limits.
QOR_PLATFORM_API LONG QorWideToLong(const OLECHAR* text);

// ---- C runtime streams ---------------------------------------------------------------------
// A stream's own lock, and bytes written past its buffer straight to its descriptor: one write
// for the call (a pipe takes up to PIPE_BUF bytes whole); only an interrupted or partial write
// is continued. The count written, or -1.
inline void QorLockStream(FILE* stream) { flockfile(stream); }
inline void QorUnlockStream(FILE* stream) { funlockfile(stream); }
inline int QorWriteStreamDescriptor(FILE* stream, const char* data, size_t length) {
    const int fd = fileno(stream);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

// A stream that appends to the file at path, created when missing (O_APPEND: every write lands at
// the file's end however many writers share the file), not inherited by programs this process
// starts. Null when the file cannot be opened.
inline FILE* QorOpenAppendStream(const char* path) { return std::fopen(path, "ae"); }

// Sets (or, with a null value, removes) a variable of the process's environment, as getenv reads
// it in every module and child processes inherit it.
inline bool QorSetEnvironmentVariable(const char* name, const char* value) {
    return (value != nullptr ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

// Not a Windows function: a counter of the process that every module reaches, raised whenever
// the choice of where trace lines go changes, so that each module's writer reads the choice again
// only then. Never null here.
QOR_PLATFORM_API LONG volatile* QorTraceChoiceGeneration();
