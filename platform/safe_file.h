// Replacing a whole file safely: the one way the client writes its profile
// and data files.
//
//  - the new contents go to a temporary file with an unpredictable name
//    (mkstemp) in the same folder, made readable by the owner only;
//  - the temporary file is synced, renamed over the old one, and the folder
//    is synced, so a crash or power loss leaves either the old or the new
//    file, never an empty or half-written one;
//  - writers of one folder take a lock on it (flock), so two instances
//    changing the same file one after the other never lose each other's
//    changes: EditFile reads, changes and writes under the lock.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vk {

// Replaces the file at `hostPath` (a host path) with `bytes`. False when it
// cannot be written (the old file is then left as it was).
bool ReplaceFile(const std::string& hostPath, std::string_view bytes);

// Reads the file (empty when missing), lets `edit` change the contents and
// writes them back, all under the folder's writer lock. `edit` returns false
// to leave the file alone. False when the file cannot be written or `edit`
// declined.
using FileEdit = std::function<bool(std::string& contents)>;
bool EditFile(const std::string& hostPath, const FileEdit& edit);

// Makes the file at `hostPath` with `bytes` (owner-only, whole or not at
// all) only when nothing is there yet. False when something is there or it
// cannot be written; an existing file is never touched.
bool CreateNewFile(const std::string& hostPath, std::string_view bytes);

// Opens (creating it, owner-only) a file for appending; -1 on failure.
// Refuses to follow a symbolic link in the last part.
int OpenPrivateAppend(const std::string& hostPath);

}  // namespace vk
