// Which processors the process may run on. Pinning it to one before a machine is made gives the
// machine's single-processor path: no worker thread, one wave table per Work, and renders that
// are identical bit for bit on every run.
#pragma once

namespace vorn {

// Number of processors this process may run on (its affinity mask), at least 1.
int allowedProcessors() noexcept;

// Restricts the process to the first processor it may run on now. Throws InputError when the
// system refuses.
void pinToOneProcessor();

}  // namespace vorn
