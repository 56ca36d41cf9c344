// The affinity mask through sched_getaffinity.
#include "cli/play/allowed_processors.h"

#include <sched.h>

namespace vorn {

std::vector<int> allowedProcessorList() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> list;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &set)) list.push_back(cpu);
  // An empty list, as after a failed call, becomes processor 0, so a thread count taken from its
  // size is at least 1.
  if (list.empty()) list.push_back(0);
  return list;
}

}  // namespace vorn
