// The client's data root: which folder it is, and making it ready at start.
//
// A portable install (the demo, a copy in one folder, the tests) keeps
// everything in one folder, the program's own. An installed package keeps its
// files read-only under /usr and each user's files in a data root of their
// own, $XDG_DATA_HOME/velkora60 (~/.local/share/velkora60 by default): the
// path function looks there first and in the installation folder for what
// the user does not have (platform/paths.h). "--root DIR" names the data root
// in both cases.
//
// Whatever the folder, it holds the customer's account (settings, logs,
// statements, contract lists): it is kept private to the user, folders 0700
// and files readable by the owner only, also when an older version or a
// script made them with the umask's modes.
#pragma once

#include <string>
#include <vector>

namespace vk {

// What the choice depends on, taken from the process by the program.
struct DataRootSources {
  std::string programFolder;  // the folder the program lies in
  std::string workingDir;     // anchors a relative "--root"
  bool installed = false;     // an installed package (GetInstalledRoot() is set)
  std::string xdgDataHome;    // $XDG_DATA_HOME (ignored unless an absolute path)
  std::string home;           // $HOME, else the account's home folder
};

// The client's data root: the folder named by "--root DIR" (taken out of
// `args`); else, installed, "velkora60" in the user's data folder; else the
// program's own folder — never the working directory, which may be any
// folder the program was started from. Empty when "--root" lacks its folder
// or an installed program finds no home folder.
std::string ChooseDataRoot(std::vector<std::string>& args, const DataRootSources& sources);

// The folder of defaults an installed package fills new data roots from,
// named (relative to the installation folder) by the installation file's
// [Install] Defaults key. Empty when the installation names none.
std::string InstalledDefaultsFolder(const std::string& installedRoot);

// Makes the data root ready before the client uses it:
//  1. makes it (and missing folders above it) owner-only when missing;
//  2. tightens what is there: folders owned by the user become 0700, files
//     lose every right of group and others (a program keeps its owner's
//     execute right); links are left alone;
//  3. copies every file of `defaultsFolder` (empty: none) that the data
//     root lacks to its place in the data root (0600; folders made 0700),
//     never replacing what is there: settings the user changed stay.
// False, with a reason for standard error, when the data root cannot be made.
bool PrepareDataRoot(const std::string& root, const std::string& defaultsFolder, std::string& error);

}  // namespace vk
