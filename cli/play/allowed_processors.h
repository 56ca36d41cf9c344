// The processors the process may run on: how many render threads are worth starting. No render
// changes its affinity: each machine is asked to make its wave tables inside Work, so the
// samples are the same bits wherever the threads run.
#pragma once

#include <vector>

namespace vorn {

// The processors the calling thread may run on, in ascending order (at least one).
std::vector<int> allowedProcessorList();

}  // namespace vorn
