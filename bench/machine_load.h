// How busy the machine was while a benchmark ran: the 1-minute load average read at every
// run, and whether the figures count as taken on a quiet or a loaded machine.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace lmvx::bench {

class MachineLoad {
 public:
  // Reads /proc/loadavg; call before and after each run.
  void Sample() {
    double oneMinute = -1;
    std::ifstream("/proc/loadavg") >> oneMinute;
    if (oneMinute < 0) return;
    lowest_ = samples_ ? std::min(lowest_, oneMinute) : oneMinute;
    highest_ = samples_ ? std::max(highest_, oneMinute) : oneMinute;
    ++samples_;
  }
  static unsigned Cores() {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<unsigned>(cores) : 1;
  }
  // A streaming benchmark keeps about two threads busy itself (sender and receiver): the
  // machine is quiet while the load average stays below half its cores, so that other work
  // cannot have taken more than a few of them.
  bool Quiet() const { return samples_ > 0 && highest_ < Cores() / 2.0; }
  std::string Describe() const {
    if (samples_ == 0) return "load average unknown";
    char text[128];
    std::snprintf(text, sizeof text, "%s: 1-minute load average %.1f-%.1f on %u cores", Quiet() ? "QUIET" : "LOADED",
                  lowest_, highest_, Cores());
    return text;
  }

 private:
  double lowest_ = 0;
  double highest_ = 0;
  unsigned samples_ = 0;
};

}  // namespace lmvx::bench
