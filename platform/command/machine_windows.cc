/*
 * Reports the Windows machine's processor count, total physical memory and effective user for the
 * command.
 */
#include <algorithm>
#include <thread>

#include "platform/command/machine.h"
#include "platform/files/windows_files.h"

namespace mirdcng::platform {

unsigned ProcessorsAvailable() {
  // hardware_concurrency gives 0 when the count is unknown, so at least one processor is always
  // reported.
  return std::max<unsigned>(std::thread::hardware_concurrency(), 1);
}

std::uint64_t PhysicalMemory() {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx needs dwLength set to the structure's size before the call.
  status.dwLength = sizeof status;
  // A failed query reports 0 bytes rather than an error.
  return GlobalMemoryStatusEx(&status) != 0 ? status.ullTotalPhys : 0;
}

std::uint32_t EffectiveUser() { return 0; }

}  // namespace mirdcng::platform
