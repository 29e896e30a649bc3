/*
 * Reports processors, physical memory and the effective user on POSIX. On Linux the affinity mask
 * comes first, so a process confined to fewer processors counts only those.
 */
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/command/machine.h"

namespace mirdcng::platform {

unsigned ProcessorsAvailable() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  // hardware_concurrency may return 0 when the count is unknown; max keeps the result at 1 or
  // more.
  return std::max(std::thread::hardware_concurrency(), 1U);
}

std::uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 when it cannot tell, so both values must be positive.
  return pages > 0 && page > 0
             ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page)
             : 0;
}

std::uint32_t EffectiveUser() { return static_cast<std::uint32_t>(geteuid()); }

}  // namespace mirdcng::platform
