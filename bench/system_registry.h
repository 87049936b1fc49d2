// The System Manager's service registry as the benchmarks need it, reached as a client reaches
// it: through qorConnectSystemManager and the System Manager's IqorServiceRegistry.
#pragma once

#include <cstdint>
#include <string>

#include "qor/qor.h"

namespace qorbench {

// An identifier the benchmarks give the entries they publish, numbered; no other entry has one.
GUID BenchId(uint32_t n);
bool IsBenchId(const GUID& id);

// UTF-16 text of a narrow ASCII literal.
std::basic_string<OLECHAR> Ole(const char* text);

namespace SystemRegistry {

// Connects the System Manager the cases use and takes out what an earlier run of the benchmarks
// left in its registry. Empty when ready; otherwise why not: the registry holds entries that are
// not the benchmarks' own, which they leave alone.
std::string Open();
// Takes out every entry the benchmarks published and releases the System Manager.
void Close();

// Makes the registry hold `entries` entries: the example system (qorsample) and entries - 1
// document-space entries, which a scan for systems reads and passes over.
bool Resize(uint32_t entries);
// The registry key of the example system's entry (after a Resize).
const GUID& SystemKey();

// Borrowed; alive from Open to Close.
IqorSystemManager* Manager();
IqorServiceRegistry* Registry();

}  // namespace SystemRegistry

}  // namespace qorbench
