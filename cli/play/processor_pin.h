// Which processors the process may run on. Pinning it to one before a machine is made gives the
// machine's single-processor path: no worker thread, one wave table per Work, and renders that
// are identical bit for bit on every run.
#pragma once

#include <vector>

namespace vorn {

// Restricts the process to the first processor it may run on now. Throws InputError when the
// system refuses.
void pinToOneProcessor();

// The processors the calling thread may run on, in ascending order (at least one).
std::vector<int> allowedProcessorList();

// Restricts the calling thread to processor cpu, so that a machine it makes sees one processor
// and takes the single-processor path. Throws InputError when the system refuses.
void pinThisThread(int cpu);

}  // namespace vorn
