#include "support/thread_census.h"

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace lmvx::test {
namespace {

// The kernel's per-task flag set once a task has begun to exit (include/linux/sched.h).
constexpr unsigned long kTaskExiting = 0x4;

// False for a task that is exiting or already gone.
bool IsLive(const char* tid) {
  std::ifstream in(std::string("/proc/self/task/") + tid + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "tid (name) state ppid pgrp session tty tpgid flags ...": the name may hold anything,
  // so the fields are read after its last closing parenthesis.
  const size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return false;
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0, tty = 0, tpgid = 0;
  unsigned long flags = 0;
  if (!(fields >> state >> ppid >> pgrp >> session >> tty >> tpgid >> flags)) return false;
  return (flags & kTaskExiting) == 0;
}

}  // namespace

size_t LiveThreadCount() {
  // Sanitizer runtimes start a helper thread of their own at the first thread start; start one
  // before the first count so that helper is there already and never counted as left behind.
  static const bool warmed = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed;
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.' && IsLive(entry->d_name)) ++count;
    }
    closedir(dir);
  }
  return count;
}

}  // namespace lmvx::test
