// A publisher process for the store load test:
//   qor_store_publisher PUBLISHER COUNT FD
// publishes COUNT entries into the System Manager's registry and, after each one the registry
// accepted, writes "PUBLISHER INDEX KEY\n" to file descriptor FD. Exits 0 when all were
// published, 1 on the first failure.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "guid_text.h"
#include "store_load_entries.h"

using namespace qor;

namespace {

// write may accept only part of the line, so the loop goes on from the first unsent byte. A result
// of zero or below gives up and returns false.
bool Report(int fd, const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PUBLISHER COUNT FD\n", argv[0]);
        // Wrong usage exits with 2, distinct from the 1 of a failed connection, publish or report.
        // A COUNT of 0 is valid: it publishes nothing and exits with 0.
        return 2;
    }
    const auto publisher = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    const auto count = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    const int fd = static_cast<int>(std::strtol(argv[3], nullptr, 10));

    void* out = nullptr;
    HRESULT hr = qorConnectSystemManager(0, 0, nullptr, 1000, nullptr, &IID_IqorSystemManager, &out);
    if (hr != S_OK) {
        std::fprintf(stderr, "publisher %u: connecting: 0x%08x\n", publisher, static_cast<unsigned>(hr));
        return 1;
    }
    auto* manager = static_cast<IqorSystemManager*>(out);
    void* registryOut = nullptr;
    hr = manager->QueryInterface(IID_IqorServiceRegistry, &registryOut);
    // Released before the result is checked, so both outcomes give the manager back. On success
    // the registry pointer carries a reference of its own.
    manager->Release();
    if (hr != S_OK) {
        std::fprintf(stderr, "publisher %u: registry: 0x%08x\n", publisher, static_cast<unsigned>(hr));
        return 1;
    }
    auto* registry = static_cast<IqorServiceRegistry*>(registryOut);

    int status = 0;
    for (unsigned i = 0; i < count; ++i) {
        // The same storeload functions give the test its expected values, so publisher and i alone
        // identify the content.
        const GUID id = storeload::ServiceId(publisher, i);
        const auto profile = storeload::Profile(publisher, i);
        const auto location = storeload::Location(publisher, i);
        GUID key{};
        hr = registry->PublishServiceEntry(&id, &QOR_SERVICE_TYPE_DOCSPACE, profile.c_str(), &QOR_MODULE_TYPE_LIBRARY,
                                           location.c_str(), 1000, &key);
        if (hr != S_OK) {
            std::fprintf(stderr, "publisher %u: entry %u: 0x%08x\n", publisher, i, static_cast<unsigned>(hr));
            status = 1;
            break;
        }
        // One more than the text length, for the terminator.
        char keyText[kGuidTextLength + 1];
        GuidToTextA(&key, keyText);
        // Sent only after the publish returned S_OK, so a reader may expect every reported key in
        // the store. A process killed between the two steps leaves one entry stored but
        // unreported.
        if (!Report(fd, std::to_string(publisher) + " " + std::to_string(i) + " " + keyText + "\n")) {
            status = 1;
            // Leaves the loop rather than returning, so the registry is still released below.
            break;
        }
    }
    registry->Release();
    return status;
}
