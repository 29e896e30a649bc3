// What the machine the command runs on offers its workers: how many
// processors the process may run on, and how much memory there is; and
// whom it acts as.
#ifndef MIRDCNG_PLATFORM_COMMAND_MACHINE_H_
#define MIRDCNG_PLATFORM_COMMAND_MACHINE_H_

#include <cstdint>

namespace mirdcng::platform {

// ProcessorsAvailable is the number of processors this process may run on
// (on Linux, its affinity mask's); at least 1.
[[nodiscard]] unsigned ProcessorsAvailable();

// PhysicalMemory is the machine's physical memory in bytes; 0 when it cannot
// be learnt.
[[nodiscard]] std::uint64_t PhysicalMemory();

// EffectiveUser is the user this process acts as (POSIX's effective user
// id); 0 on Windows, which asks no one's.
[[nodiscard]] std::uint32_t EffectiveUser();

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_COMMAND_MACHINE_H_
