// The commands of qorreg, each given its parsed options; each gives the exit status.
#pragma once

#include "options.h"

namespace qorreg {

int List(const Options& options);
int Show(const Options& options);
int Export(const Options& options);
int Publish(const Options& options);
int Unpublish(const Options& options);
int Import(const Options& options);
int Check(const Options& options);

// The whole command line (without the program name): the exit status.
int Run(const std::vector<std::string>& args);

}  // namespace qorreg
