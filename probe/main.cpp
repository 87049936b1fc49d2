// qorprobe: checks an installation end to end and prints what it finds, with the libraries'
// trace lines between its own. Exit status 0 when every step passed, -1 at the first failure.
// The command line is not read.
#include "integration.h"

int main() { return qorprobe::RunIntegrationExample(); }
