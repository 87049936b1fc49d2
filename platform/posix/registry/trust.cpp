/*
 * Judges ownership and permission bits already read into a stat structure, and answers with a
 * sentence to show the user or an empty string for no objection. The file and folder checks look
 * at the owner first, so an entry with both problems reports just its owner.
 */
#include "trust.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace qor::registry {

namespace {

// The effective user counts, so a set-uid process is judged by the identity it runs under.
bool OwnedByTrustedUser(const struct stat& info) { return info.st_uid == geteuid() || info.st_uid == 0; }

// Masking drops the file type bits: 0100664 gives "0664".
std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string OwnerProblem(const struct stat& info, const std::string& subject) {
    return subject + " belongs to " + UserText(info.st_uid) + ", not to you or root";
}

}  // namespace

std::string UserText(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const std::string number = "uid " + std::to_string(static_cast<unsigned long>(uid));
    // An unknown uid returns 0 with found null, so both are tested; found's strings live in
    // buffer.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr) {
        return number;
    }
    return "user " + std::string(found->pw_name) + " (" + number + ")";
}

std::string UntrustedFile(const struct stat& info, const std::string& subject) {
    if (!OwnedByTrustedUser(info)) return OwnerProblem(info, subject);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return subject + " may be written by other users (mode " + ModeText(info.st_mode) + ")";
    }
    return {};
}

std::string UntrustedFolder(const struct stat& info, const std::string& subject) {
    if (!OwnedByTrustedUser(info)) return OwnerProblem(info, subject);
    // Mode 01777 passes, 0777 is refused.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
        return subject + " may be written by other users and is not sticky (mode " + ModeText(info.st_mode) + ")";
    }
    return {};
}

std::string UntrustedLink(const struct stat& info, const std::string& path) {
    // Permission bits are not consulted for a link.
    if (OwnedByTrustedUser(info)) return {};
    return OwnerProblem(info, "it is reached through the symbolic link " + path + ", which");
}

}  // namespace qor::registry
