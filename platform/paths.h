// The one path function: turns a path as the client's code writes it
// (".\res\x", ".\RES\x", "Dlls\Login.Dll", GBK bytes) into a host path under
// the data root.
//
//  - '\' and '/' both separate parts; "." parts are dropped;
//  - each part is looked up case-insensitively in the folder above it (an
//    exact match wins), so ".\RES\Help.txt" finds "res/help.txt";
//  - part names are GBK and become UTF-8 file names;
//  - a last part ending in ".exe" loses the suffix; "Name.Dll" becomes the
//    shared object the build makes, "libName.so";
//  - the result never leaves the data root: "..", drive letters, absolute
//    paths outside the root and symbolic links that lead out of it are
//    refused;
//  - an installed program keeps its own files (the login module, the
//    upgrade program, the version file, help text, pictures and sounds) in
//    its read-only installation folder and the user's files in a data root
//    of their own: what the data root lacks is then looked up in the
//    installation folder, under the same rules. The data root wins, so a
//    file the user has always comes first, and a file not found in either
//    place resolves into the data root (where it is written).
#pragma once

#include <string>
#include <string_view>

namespace vk {

// The data root is the client's installation folder (the program's own
// folder, set by the program at start; the working directory unless set). Stored as an absolute UTF-8 host path.
void SetDataRoot(const std::string& hostPath);
std::string GetDataRoot();

// The file that marks an installed program: it lies in the installation
// folder beside the program (see InstalledRoot).
inline constexpr char kInstallFileName[] = "install.ini";

// The folder of the running program (the real file, links followed); empty
// when it cannot be read.
std::string ProgramFolder();

// The read-only installation folder of an installed program: the program's
// own folder when it holds kInstallFileName, otherwise empty (a portable
// install, the demo and the tests: everything is in the data root). Found
// once per process, so every library of the program agrees on it.
std::string GetInstalledRoot();
// Names another installation folder (empty: none); for tests.
void SetInstalledRoot(const std::string& hostPath);

// Returns false (and leaves `hostPath` empty) when the path would leave the
// data root (and the installation folder) or is empty.
bool ResolvePath(std::string_view clientPath, std::string& hostPath);

// Convenience form: empty text on refusal.
std::string ResolvePath(std::string_view clientPath);

// Creates every missing folder of a resolved host path's parent chain,
// readable by the owner only (0700): the folders hold account data.
bool MakeParentDirs(const std::string& hostPath);

}  // namespace vk
