// Processor affinity through sched_getaffinity, sched_setaffinity and pthread_setaffinity_np.
#include "cli/play/processor_pin.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/input_error.h"

namespace vorn {

// Reads and narrows the affinity mask; a refused pin throws InputError, while a refused query in
// allowedProcessorList falls back to processor 0.
void pinToOneProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0)
    throw InputError(std::string("cannot read the processor affinity: ") + std::strerror(errno));
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &set)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  // Pid 0 means the calling thread: threads it creates later inherit this mask, those already
  // running keep theirs.
  if (sched_setaffinity(0, sizeof one, &one) != 0)
    throw InputError(std::string("cannot pin to one processor: ") + std::strerror(errno));
}

std::vector<int> allowedProcessorList() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> list;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &set)) list.push_back(cpu);
  // A failed query ends here too, so callers can take the first entry without a check.
  if (list.empty()) list.push_back(0);
  return list;
}

void pinThisThread(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // This call returns its error number instead of setting errno, hence strerror(error) below.
  const int error = pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  if (error != 0) {
    throw InputError("cannot pin a render thread to processor " + std::to_string(cpu) + ": " +
                     std::strerror(error));
  }
}

}  // namespace vorn
