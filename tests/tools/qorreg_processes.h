// qorreg processes that run at once, for tests of what several together do and of processes
// killed midway: each started without waiting, its standard output and error kept in files of
// its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "run_program.h"

namespace qorregtest {

class QorregProcess {
public:
    // Starts qorreg with these (UTF-8) arguments; Started() tells whether it did. Its standard
    // output goes to a file of its own, or to the file named (a device such as /dev/full).
    explicit QorregProcess(const std::vector<std::string>& args, const std::string& outputTo = "");
    ~QorregProcess();
    QorregProcess(const QorregProcess&) = delete;
    QorregProcess& operator=(const QorregProcess&) = delete;

    bool Started() const;
    // Ends it at once, as a power cut or kill -9 would: nothing of its own runs after.
    void Kill();
    // Waits for its end: exit status (128 + signal on POSIX), output and errors.
    qortest::ProgramRun Finish();

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

}  // namespace qorregtest
