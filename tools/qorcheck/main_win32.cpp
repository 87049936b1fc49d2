// qorcheck's entry point on Windows: the command line comes as UTF-16 and is taken as UTF-8.
#include "cli.h"
#include "text.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(qorcheck::Utf16ToUtf8(argv[i]));
    return qorcheck::Run(args);
}
