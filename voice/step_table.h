// The band-limited step tables: one band-limited unit step over 16 output samples, sampled at
// 64 positions per sample, which the wave players add into their output ring at every change of
// the held table value.
#pragma once

#include <cstdint>

namespace vorn {

// Entry 64*k + f (k = 0..15, f = 0..63) is the step's value k + f/64 samples after the start of
// its 16-sample span, with 32768 meaning 1.0: near 0 at first, 16384 at entry 511, an undershoot
// to -2373 (entry 393), an overshoot to 35140 (entry 629), then 32768 (entries 1023 and 1024).
// Entry 1024 closes the table; the players read entries 0..1023. Made by
// scripts/gen_step_table.py; both tables hold the same values.
inline constexpr int stepTableSize = 1025;
inline constexpr int stepPhases = 64;  // positions per output sample
inline constexpr int stepTaps = 16;    // output samples a step is spread over

extern const std::int32_t stepTableLowRate[stepTableSize];   // sample rates below 60000 Hz
extern const std::int32_t stepTableHighRate[stepTableSize];  // 60000 Hz and above

// The table chosen for the process by the last selectStepTable call; the low-rate table until
// then. Any thread may read it (relaxed atomic pointer).
const std::int32_t* stepTable() noexcept;

// Chooses the process-wide table from the sample rate in Hz: 60000 and above take the high-rate
// table. Called by every machine's Init; two instances share the choice of the last caller.
void selectStepTable(int sampleRate) noexcept;

}  // namespace vorn
