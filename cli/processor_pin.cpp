// Processor affinity through sched_getaffinity and sched_setaffinity.
#include "cli/processor_pin.h"

#include <sched.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/input_error.h"

namespace vorn {

// Counts the processors in the affinity mask, or narrows the mask to its lowest one; a failed
// query counts as 1, a failed pin throws InputError.
int allowedProcessors() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

void pinToOneProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0)
    throw InputError(std::string("cannot read the processor affinity: ") + std::strerror(errno));
  // A mask of processors 2 and 3 gives first = 2.
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &set)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  // Pid 0 is the calling thread; threads created afterwards inherit the mask.
  if (sched_setaffinity(0, sizeof one, &one) != 0)
    throw InputError(std::string("cannot pin to one processor: ") + std::strerror(errno));
}

}  // namespace vorn
