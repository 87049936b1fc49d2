#include "other_user_posix.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace qortest {

namespace {

namespace fs = std::filesystem;

// Whether a user who is neither the owner nor in the group may run the program: every folder on
// its way searchable by others, the file executable and readable by them.
bool OthersMayRun(const fs::path& program) {
    std::error_code error;
    const fs::path real = fs::canonical(program, error);
    if (error) return false;
    struct stat info{};
    if (stat(real.c_str(), &info) != 0 || (info.st_mode & (S_IXOTH | S_IROTH)) != (S_IXOTH | S_IROTH)) return false;
    for (fs::path folder = real.parent_path();; folder = folder.parent_path()) {
        if (stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
        if (folder == folder.root_path()) return true;
    }
}

// The folder every user may enter that holds the copies, removed when the process ends.
class SharedCopies {
public:
    ~SharedCopies() {
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }

    fs::path CopyOf(const fs::path& program) {
        std::lock_guard<std::mutex> held(lock_);
        if (const auto found = copies_.find(program); found != copies_.end()) return found->second;
        if (folder_.empty() && !MakeFolder(program.parent_path())) return {};
        const fs::path copy = folder_ / program.filename();
        std::error_code error;
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing, error);
        if (error || chmod(copy.c_str(), 0755) != 0) return {};
        copies_[program] = copy;
        return copy;
    }

private:
    // The folder, with the system's libraries the programs link (found beside them first).
    bool MakeFolder(const fs::path& builds) {
        std::string name = (fs::temp_directory_path() / "qortest-programs-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) return false;
        folder_ = name;
        if (chmod(folder_.c_str(), 0755) != 0) return false;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(builds, error)) {
            const std::string file = entry.path().filename().string();
            if (file.rfind("libqormgr.so", 0) != 0 && file.rfind("libqorplatform.so", 0) != 0) continue;
            std::error_code copied;
            fs::copy_file(entry.path(), folder_ / file, fs::copy_options::overwrite_existing, copied);
            if (copied || chmod((folder_ / file).c_str(), 0755) != 0) return false;
        }
        return !error;
    }

    std::mutex lock_;
    fs::path folder_;
    std::map<fs::path, fs::path> copies_;
};

}  // namespace

fs::path ProgramForOtherUsers(const fs::path& program) {
    if (OthersMayRun(program)) return program;
    static SharedCopies copies;
    return copies.CopyOf(program);
}

}  // namespace qortest
