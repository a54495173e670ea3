#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace vk {

bool StartProcess(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                  pid_t* pid, int* error) {
  int err = 0;
  if (program.empty()) err = ENOENT;

  std::vector<std::string> argStore = args;
  if (argStore.empty()) argStore.push_back(program);
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  bool haveActions = false;
  if (err == 0) {
    err = posix_spawn_file_actions_init(&actions);
    haveActions = err == 0;
  }
  // Only the three standard streams go to the new program.
  if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (err == 0 && !workDir.empty()) err = posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

  pid_t child = -1;
  if (err == 0) err = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  if (haveActions) posix_spawn_file_actions_destroy(&actions);

  if (error) *error = err;
  if (err != 0) return false;
  if (pid) {
    *pid = child;
  } else {
    // Nobody waits for this program: collect its exit status when it ends,
    // so it never stays behind as a zombie for the client's whole life.
    std::thread([child] {
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  return true;
}

}  // namespace vk
