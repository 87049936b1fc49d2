// The example system's installation: qorsample as a system of the System Manager's registry, and
// its document spaces and default scope factory, served by qorservices, in the System Object's
// registry. Published through the system's own interfaces, as any installer of a system would.
#pragma once

namespace qorreg {

// Publishes what of the example is missing and says what it did; installed already is no error.
// The exit status of the tool: 0, or 1 when a step failed.
int InstallExample();

// Unpublishes the entries the installation makes, recognised by identifier, type and module
// location, and nothing else. The exit status of the tool.
int UninstallExample();

}  // namespace qorreg
