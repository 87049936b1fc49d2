// qorprobe: checks an installation end to end and prints what it finds, with the libraries'
// trace lines between its own. Exit status 0 when every step passed, -1 at the first failure;
// --help and --version print and exit without running, anything else is a usage error.
#include "command_line.h"
#include "integration.h"

int main(int argc, char** argv) {
    if (argc == 1) return qorprobe::RunIntegrationExample();
    return qorprobe::AnswerCommandLine(argc - 1, argv + 1);
}
