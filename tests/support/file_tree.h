// A folder's files as tests compare them before and after a run: what each one is, who owns it,
// its mode and what it holds, so that a file made, changed, taken over or replaced by a link
// shows. POSIX only.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

namespace qortest {

// The whole file's bytes; empty when it cannot be read.
inline std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file, folder and link below folder, by its relative name: its mode and owner, a file's
// size and a hash of its bytes, a link's target.
inline std::map<std::string, std::string> Tree(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(folder, error); entry != fs::recursive_directory_iterator();
         entry.increment(error)) {
        struct stat info{};
        if (lstat(entry->path().c_str(), &info) != 0) continue;
        std::string what = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid);
        if (S_ISREG(info.st_mode)) {
            const std::string bytes = Contents(entry->path());
            what += " " + std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
        }
        if (S_ISLNK(info.st_mode)) what += " -> " + fs::read_symlink(entry->path(), error).string();
        tree[entry->path().lexically_relative(folder).string()] = what;
    }
    return tree;
}

// The names of a tree, for a message: " a b/c", or " (nothing)".
inline std::string Names(const std::map<std::string, std::string>& tree) {
    std::string names;
    for (const auto& [name, what] : tree) names += " " + name;
    return names.empty() ? " (nothing)" : names;
}

}  // namespace qortest
