// Critical sections: recursive mutexes, like the Windows ones, held in the caller's storage.
#include <pthread.h>

#include "qor/platform.h"

// The mutex is built in place inside opaque, so a platform where it would not fit must fail to
// compile.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION));

namespace {
pthread_mutex_t* Mutex(LPCRITICAL_SECTION cs) { return reinterpret_cast<pthread_mutex_t*>(cs->opaque); }
}  // namespace

QOR_PLATFORM_API void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Lets the owning thread enter again without deadlocking; each enter then needs its own leave.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(Mutex(cs), &attr);
    // The initialised mutex no longer depends on attr.
    pthread_mutexattr_destroy(&attr);
}

QOR_PLATFORM_API void EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(Mutex(cs)); }
QOR_PLATFORM_API void LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(Mutex(cs)); }
// No thread may still hold the section here.
QOR_PLATFORM_API void DeleteCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_destroy(Mutex(cs)); }
