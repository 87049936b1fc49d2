// qorcheck's entry point where the command line is UTF-8 bytes already.
#include "cli.h"

int main(int argc, char** argv) { return qorcheck::Run({argv + 1, argv + argc}); }
