// Starting programs: the host form of CreateProcess.
//
// A program is started with posix_spawn in a working directory of the
// caller's choice, with the caller's environment and standard streams and
// no other inherited descriptor. The caller does not wait for it: unless the
// caller takes its process id (and so the duty to wait for it), its exit
// status is collected in the background when it ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vk {

// Starts `program` (a host path) with `args` as its argument vector (args[0]
// is the name the program sees; empty means `program`) in `workDir` (empty:
// the caller's). Returns true and the process id on success; false and the
// system's error number in `error` when the program cannot be started
// (missing, not executable, bad working directory). With `pid` null the
// program is reaped by a background waiter.
bool StartProcess(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                  pid_t* pid = nullptr, int* error = nullptr);

}  // namespace vk
