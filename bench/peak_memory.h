// Resident memory of this process for the benchmarks, in MiB.
//
//   ResetPeak();                 // the peak starts again from here
//   const double base = RssMiB();
//   work();
//   state.counters["peak_MiB"] = PeakMiB() - base;
#pragma once

#include <malloc.h>

#include <fstream>
#include <string>

namespace velisk::bench {

// A "Vm..." line of /proc/self/status in MiB.
inline double StatusMiB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  return 0;
}

inline double PeakMiB() { return StatusMiB("VmHWM"); }
inline double RssMiB() { return StatusMiB("VmRSS"); }

// Freed memory is handed back first, so that the peak counts the next run only.
inline void ResetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace velisk::bench
