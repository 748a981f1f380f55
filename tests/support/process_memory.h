// The memory the test process holds, for checks that a flood costs bounded memory.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace lmvx::test {

// Resident set size of this process in kilobytes (0 when it cannot be read).
inline size_t ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

}  // namespace lmvx::test
