// The platform version number, asked of the platform on first use and kept for the life of the
// process. Each user keeps its own value (value reading, value writing, library loading); tests
// select the narrow-text platform family through the seam.
#pragma once

#include <atomic>

#include "qor/qor.h"

namespace qor {

class KeptVersion {
public:
    DWORD Get() {
        if (!known_.load(std::memory_order_acquire)) {
            value_.store(GetVersion(), std::memory_order_relaxed);
            known_.store(true, std::memory_order_release);
        }
        return value_.load(std::memory_order_relaxed);
    }
    // Windows 9x-family platforms set the high bit: their registry and loader have no UTF-16 calls.
    bool NarrowOnly() { return Get() >= 0x80000000u; }

    void SetForTesting(DWORD version) {
        value_.store(version, std::memory_order_relaxed);
        known_.store(true, std::memory_order_release);
    }
    void ResetForTesting() { known_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> known_{false};
    std::atomic<DWORD> value_{0};
};

KeptVersion& ValueReadVersion();
KeptVersion& ValueWriteVersion();
KeptVersion& LoaderVersion();

}  // namespace qor
