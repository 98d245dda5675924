// The processor cores this process may run on: those of its CPU affinity
// mask, and no more than its cgroup's CPU quota allows, where the system
// says (Linux); elsewhere the cores the C++ library counts.  Asked of the
// system directly, so that counting them loads nothing into R.
#ifndef QUORVANE_USABLE_CORES_H
#define QUORVANE_USABLE_CORES_H

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace quorvane {
namespace cores {

#if defined(__linux__)
// The cores of the affinity mask, or 0 where it cannot be read.
inline int in_affinity_mask() {
  cpu_set_t fixed; // 1024 cores
  if (sched_getaffinity(0, sizeof fixed, &fixed) == 0) {
    return CPU_COUNT(&fixed);
  }
  if (errno != EINVAL) {
    return 0;
  }
  for (int size = 2048; size <= (1 << 20); size *= 2) {
    cpu_set_t *set = CPU_ALLOC(size);
    if (set == nullptr) {
      return 0;
    }
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    const int got = sched_getaffinity(0, bytes, set);
    const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got == 0) {
      return count;
    }
    if (errno != EINVAL) {
      return 0;
    }
  }
  return 0;
}

// The cgroup (version 2) CPU quota in cores, rounded up, or 0 for none.
inline int in_cgroup_quota() {
  std::string group;
  if (std::FILE *f = std::fopen("/proc/self/cgroup", "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::strncmp(line, "0::", 3) == 0) {
        group = line + 3;
        while (!group.empty() && (group.back() == '\n' || group.back() == '/')) {
          group.pop_back();
        }
      }
    }
    std::fclose(f);
  }
  // The quota of the process's group, or of the first group above it that
  // has one.
  for (std::string at = group;; at = at.substr(0, at.rfind('/'))) {
    const std::string path = "/sys/fs/cgroup" + at + "/cpu.max";
    if (std::FILE *f = std::fopen(path.c_str(), "r")) {
      char quota[64] = {0};
      double period = 0;
      const int read = std::fscanf(f, "%63s %lf", quota, &period);
      std::fclose(f);
      if (read == 2 && std::strcmp(quota, "max") != 0 && period > 0) {
        const double q = std::atof(quota);
        if (q > 0) {
          return static_cast<int>(std::ceil(q / period));
        }
      }
    }
    if (at.empty()) {
      return 0;
    }
  }
}
#endif

// The cores this process may use, at least 1.
inline int usable() {
  int count = static_cast<int>(std::thread::hardware_concurrency());
#if defined(__linux__)
  const int mask = in_affinity_mask();
  if (mask > 0) {
    count = mask;
  }
  const int quota = in_cgroup_quota();
  if (quota > 0 && quota < count) {
    count = quota;
  }
#endif
  return count > 0 ? count : 1;
}

} // namespace cores
} // namespace quorvane

#endif
