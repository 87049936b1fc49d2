// Whom a registry store is taken from. The store names the modules its readers load and run as
// themselves, so its file, the log files beside it, its folder and every link on the way to it
// must be the caller's or the superuser's, and writable by no one else: otherwise another user
// could put an entry there that the caller, the superuser included, would then run.
#pragma once

#include <sys/stat.h>

#include <string>

namespace qor::registry {

// Each gives why the file or folder described by info may not be trusted, as the end of a
// sentence ("it belongs to user nobody (uid 65534), not to you or root"); empty when it may.

// A file the store is read from: the store itself or a log file beside it. subject names it in
// the sentence: "it", or "its log file /srv/qor/registry.db-wal".
std::string UntrustedFile(const struct stat& info, const std::string& subject);
// A folder the store lives in, is made in, or a link is followed in. One that others may write
// is trusted only with the sticky bit, which keeps them from removing or renaming what is not
// theirs (like /tmp).
// subject names it in the sentence: "its folder /srv/qor", say.
std::string UntrustedFolder(const struct stat& info, const std::string& subject);
// A symbolic link on the way to the store.
std::string UntrustedLink(const struct stat& info, const std::string& path);

// "user nobody (uid 65534)", or "uid 4321" for a user without a name.
std::string UserText(uid_t uid);

}  // namespace qor::registry
