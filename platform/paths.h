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
//    refused.
#pragma once

#include <string>
#include <string_view>

namespace vk {

// The data root is the client's installation folder (the program's own
// folder, set by the program at start; the working directory unless set). Stored as an absolute UTF-8 host path.
void SetDataRoot(const std::string& hostPath);
std::string GetDataRoot();

// Returns false (and leaves `hostPath` empty) when the path would leave the
// data root or is empty.
bool ResolvePath(std::string_view clientPath, std::string& hostPath);

// Convenience form: empty text on refusal.
std::string ResolvePath(std::string_view clientPath);

// Creates every missing folder of a resolved host path's parent chain,
// readable by the owner only (0700): the folders hold account data.
bool MakeParentDirs(const std::string& hostPath);

}  // namespace vk
