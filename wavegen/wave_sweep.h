// The Fast and Slow sweeps of Shape and Strength: how far a setting has moved t samples after
// the note started.
#pragma once

#include <cstdint>

namespace vorn {

// F and S in -1..1; t in samples. Both terms rise from 0 along e^(-k/t): the fast one reaches
// 1/e after 5000 samples, the slow one after 20000. In the long run the setting moves by
// 32767 * (F * (1 - |S|) + S). Returns trunc(32767 * X).
std::int32_t sweepAmount(double fast, double slow, std::uint32_t t) noexcept;

}  // namespace vorn
