/*
 * Chooses the client's data root and prepares it. ChooseDataRoot picks a folder from "--root", the
 * install kind and the environment. PrepareDataRoot makes or checks that folder and resolves it to
 * its real path. It then registers it with SetDataRoot and tightens modes through nftw and
 * Tighten. Last, it copies the default files found by ListFiles into places the root lacks,
 * checking that each target ResolvePath gives lies below the real root.
 */
#include "client/shell/data_root.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/safe_file.h"

namespace vk {
namespace {

// The name of the data root below the user's data folder.
constexpr char kDataRootName[] = "velkora60";

// Folders the user owns become 0700; files lose the rights of group and
// others. Called by nftw for everything below the data root (links are not
// followed: FTW_PHYS).
int Tighten(const char* path, const struct stat* st, int type, struct FTW*) {
  // Entries owned by someone else are left as they are; returning 0 keeps nftw walking.
  if (st->st_uid != geteuid()) return 0;
  if (type == FTW_D || type == FTW_DP) {
    // All 07777 bits are compared, so setuid, setgid and sticky bits go too: 02755 becomes 0700.
    if ((st->st_mode & 07777) != 0700) chmod(path, 0700);
  } else if (type == FTW_F && (st->st_mode & 077) != 0) {
    // Only the owner's bits survive: 0755 becomes 0700 and 0644 becomes 0600.
    chmod(path, st->st_mode & 0700);
  }
  return 0;
}

// The files below `folder`, as paths relative to it ("res/Login.ini").
void ListFiles(const std::string& folder, const std::string& below, std::vector<std::string>& out) {
  // The names are read and the stream closed before recursing, so only one directory stream is
  // open at a time.
  const std::string here = below.empty() ? folder : folder + "/" + below;
  DIR* d = opendir(here.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  closedir(d);
  for (const std::string& name : names) {
    const std::string rel = below.empty() ? name : below + "/" + name;
    struct stat st;
    // stat follows links, so a linked file is listed under the link's name; sockets, FIFOs and
    // unreadable entries are skipped.
    if (stat((folder + "/" + rel).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ListFiles(folder, rel, out);
    } else if (S_ISREG(st.st_mode)) {
      out.push_back(rel);
    }
  }
}

bool ReadWholeFile(const std::string& hostPath, std::string& bytes) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  bytes = ss.str();
  // Only a hard stream error fails: an empty file reads as success with empty bytes.
  return !in.bad();
}

}  // namespace

std::string ChooseDataRoot(std::vector<std::string>& args, const DataRootSources& sources) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--root") continue;
    // "--root" as the last argument, or followed by an empty one, gives an empty root and leaves
    // args untouched.
    if (i + 1 >= args.size() || args[i + 1].empty()) return {};
    std::string root = args[i + 1];
    // A relative folder is anchored at workingDir: "data" under "/work" gives "/work/data".
    if (root[0] != '/') root = sources.workingDir + "/" + root;
    // Both the flag and its folder are removed, so the remaining arguments reach the client
    // without them.
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    return root;
  }
  if (!sources.installed) return sources.programFolder;
  // The XDG base-directory rule: a relative $XDG_DATA_HOME is ignored.
  if (!sources.xdgDataHome.empty() && sources.xdgDataHome[0] == '/')
    return sources.xdgDataHome + "/" + kDataRootName;
  if (sources.home.empty() || sources.home[0] != '/') return {};
  return sources.home + "/.local/share/" + kDataRootName;
}

std::string InstalledDefaultsFolder(const std::string& installedRoot) {
  if (installedRoot.empty()) return {};
  ProfileFile install(installedRoot + "/" + kInstallFileName);
  std::string folder = install.GetString("Install", "Defaults");
  if (folder.empty()) return {};
  // A relative value is joined without normalising: "../x" under "/opt/v" gives "/opt/v/../x".
  return folder[0] == '/' ? folder : installedRoot + "/" + folder;
}

bool PrepareDataRoot(const std::string& root, const std::string& defaultsFolder, std::string& error) {
  struct stat st;
  if (root.empty() || root[0] != '/') {
    error = "no data root";
    return false;
  }
  if (stat(root.c_str(), &st) != 0) {
    // EEXIST is accepted because the folder may have appeared between stat and mkdir.
    if (!MakeParentDirs(root + "/") || (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)) {
      error = root + ": " + std::strerror(errno);
      return false;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    error = root + ": not a folder";
    return false;
  }
  char real[PATH_MAX];
  // realpath removes links and "..", so the prefix check below compares against the canonical
  // root.
  if (!realpath(root.c_str(), real)) {
    error = root + ": " + std::strerror(errno);
    return false;
  }
  SetDataRoot(real);
  // FTW_PHYS keeps the walk from following links out of the root; the walk's result is not
  // checked.
  nftw(real, Tighten, 16, FTW_PHYS);

  if (defaultsFolder.empty()) return true;
  std::vector<std::string> files;
  ListFiles(defaultsFolder, "", files);
  const std::string prefix = std::string(real) + "/";
  for (const std::string& rel : files) {
    // Looked up as the client will look it up (".\RES\login.ini" finds
    // "res/Login.ini"): a file the user has under another case is theirs.
    std::string target;
    // A default whose resolved place lies outside the root is skipped.
    if (!ResolvePath(Utf8ToGbk(rel), target) || target.compare(0, prefix.size(), prefix) != 0) continue;
    // lstat makes any existing entry, even a dangling link, count as present, so it is never
    // replaced.
    if (lstat(target.c_str(), &st) == 0) continue;
    std::string bytes;
    if (!ReadWholeFile(defaultsFolder + "/" + rel, bytes)) continue;
    if (MakeParentDirs(target)) CreateNewFile(target, bytes);
  }
  return true;
}

}  // namespace vk
