#include "platform/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/gbk.h"

namespace vk {
namespace {

std::mutex g_rootMutex;
std::string g_root;
bool g_installedKnown = false;
std::string g_installed;

std::string CurrentDir() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return "/";
  return buf;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::char_traits<char>::length(suffix);
  return s.size() > n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// Finds `name` in `dir` ignoring ASCII case; exact matches win.
std::string LookupPart(const std::string& dir, const std::string& name) {
  std::string exact = dir + "/" + name;
  struct stat st;
  if (lstat(exact.c_str(), &st) == 0) return name;
  DIR* d = opendir(dir.c_str());
  if (!d) return name;
  std::string found;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found.empty() ? name : found;
}

// True when `existing` (below `root`), with every symbolic link on its way
// followed, still lies inside the root: a link never leads out of it.
bool InsideRoot(const std::string& root, const std::string& existing) {
  if (existing == root) return true;
  char realRoot[PATH_MAX], realPath[PATH_MAX];
  if (!realpath(root.c_str(), realRoot)) return true;  // no root yet: nothing below it to follow
  if (!realpath(existing.c_str(), realPath)) return false;  // a dangling or looping link
  const size_t n = std::strlen(realRoot);
  if (std::strncmp(realPath, realRoot, n) != 0) return false;
  return realPath[n] == '\0' || realPath[n] == '/' || (n == 1 && realRoot[0] == '/');
}

// A client path taken apart: its parts (UTF-8 names, the last one mapped
// to the host's file name). False for a path that may not be resolved.
bool SplitClientPath(std::string path, std::vector<std::string>& parts) {
  parts.clear();
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    if (part.find('\0') != std::string::npos) return false;
    parts.push_back(GbkToUtf8(part));
  }
  if (parts.empty()) return false;
  std::string& last = parts.back();
  if (EndsWithNoCase(last, ".exe")) {
    last.resize(last.size() - 4);
  } else if (EndsWithNoCase(last, ".dll")) {
    last = "lib" + last.substr(0, last.size() - 4) + ".so";
  }
  return true;
}

// The parts looked up below `root`: `out` is the host path, `exists` whether
// all of it is there; false when a link on the way leads out of the root.
bool WalkBelow(const std::string& root, const std::vector<std::string>& parts, std::string& out, bool& exists) {
  out = root;
  std::string existing = root;  // the deepest part that exists
  bool lookup = true;
  for (const auto& part : parts) {
    std::string name = lookup ? LookupPart(out, part) : part;
    struct stat st;
    std::string next = out + "/" + name;
    if (lookup && lstat(next.c_str(), &st) != 0) lookup = false;  // below here nothing exists
    if (lookup) existing = next;
    out = next;
  }
  exists = lookup;
  return InsideRoot(root, existing);
}

// `path` with the folder `root` taken off its front; false when it does not
// lie below `root`.
bool StripRoot(const std::string& root, std::string& path) {
  if (root.empty() || path.compare(0, root.size(), root) != 0) return false;
  if (path.size() > root.size() && path[root.size()] != '/' && root != "/") return false;
  path.erase(0, root.size());
  return true;
}

}  // namespace

std::string ProgramFolder() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string path(self, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string GetInstalledRoot() {
  std::lock_guard lock(g_rootMutex);
  if (!g_installedKnown) {
    g_installedKnown = true;
    const std::string folder = ProgramFolder();
    struct stat st;
    if (!folder.empty() && stat((folder + "/" + kInstallFileName).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      g_installed = folder;
  }
  return g_installed;
}

void SetInstalledRoot(const std::string& hostPath) {
  std::lock_guard lock(g_rootMutex);
  g_installedKnown = true;
  g_installed = hostPath;
  while (g_installed.size() > 1 && g_installed.back() == '/') g_installed.pop_back();
}

void SetDataRoot(const std::string& hostPath) {
  std::lock_guard lock(g_rootMutex);
  g_root = hostPath;
  while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
}

std::string GetDataRoot() {
  std::lock_guard lock(g_rootMutex);
  if (g_root.empty()) g_root = CurrentDir();
  return g_root;
}

bool ResolvePath(std::string_view clientPath, std::string& hostPath) {
  hostPath.clear();
  const std::string root = GetDataRoot();
  std::string installed = GetInstalledRoot();
  if (installed == root) installed.clear();
  std::string path(clientPath);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.size() >= 2 && path[1] == ':') return false;  // drive letter
  bool inDataRoot = true, inInstalled = !installed.empty();
  if (!path.empty() && path[0] == '/') {
    // An absolute path is accepted only inside the data root (then it is a
    // client path like any other) or the installation folder (then it is
    // looked up only there).
    std::string rest = path;
    if (!StripRoot(root, rest)) {
      if (!inInstalled || !StripRoot(installed, rest)) return false;
      inDataRoot = false;
    }
    path = rest;
  }
  std::vector<std::string> parts;
  if (!SplitClientPath(path, parts)) return false;

  std::string out;
  bool exists = false;
  if (inDataRoot) {
    if (!WalkBelow(root, parts, out, exists)) return false;
    if (exists || !inInstalled) {
      hostPath = out;
      return true;
    }
  }
  // Not in the data root: the installation's own file, when it has one.
  std::string own;
  bool ownExists = false;
  if (WalkBelow(installed, parts, own, ownExists) && (ownExists || !inDataRoot)) {
    hostPath = own;
    return true;
  }
  if (!inDataRoot) return false;
  hostPath = out;
  return true;
}

std::string ResolvePath(std::string_view clientPath) {
  std::string out;
  ResolvePath(clientPath, out);
  return out;
}

bool MakeParentDirs(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  std::string dir = hostPath.substr(0, slash);
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      std::string sub = dir.substr(0, i);
      if (mkdir(sub.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

}  // namespace vk
