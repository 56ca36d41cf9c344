// Builds Standard MIDI Files byte by byte for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vorn::test {

using Bytes = std::vector<std::uint8_t>;

inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

inline void big(Bytes& to, std::uint32_t value, int size) {
  for (int i = size - 1; i >= 0; --i) to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Variable-length quantity: 7 bits per byte, most significant first.
inline Bytes vlq(std::uint32_t value) {
  Bytes out{static_cast<std::uint8_t>(value & 0x7F)};
  while ((value >>= 7) != 0)
    out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
  return out;
}

inline Bytes header(int format, int tracks, int division) {
  Bytes out{'M', 'T', 'h', 'd'};
  big(out, 6, 4);
  big(out, static_cast<std::uint32_t>(format), 2);
  big(out, static_cast<std::uint32_t>(tracks), 2);
  big(out, static_cast<std::uint32_t>(division), 2);
  return out;
}

// A track chunk around events; the end-of-track meta event is added.
inline Bytes track(const Bytes& events) {
  Bytes body = events;
  append(body, {0x00, 0xFF, 0x2F, 0x00});
  Bytes out{'M', 'T', 'r', 'k'};
  big(out, static_cast<std::uint32_t>(body.size()), 4);
  append(out, body);
  return out;
}

// delta, then the message bytes.
inline Bytes event(std::uint32_t delta, std::initializer_list<std::uint8_t> message) {
  Bytes out = vlq(delta);
  // Room first, then one byte at a time: growing the one-byte vector by a range insert makes
  // g++ 12 at -O3 see a copy past its end (-Warray-bounds) that never happens.
  out.reserve(out.size() + message.size());
  for (const std::uint8_t b : message) out.push_back(b);
  return out;
}

inline Bytes tempo(std::uint32_t delta, std::uint32_t microsPerBeat) {
  Bytes out = event(delta, {0xFF, 0x51, 0x03});
  big(out, microsPerBeat, 3);
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) append(out, part);
  return out;
}

}  // namespace vorn::test
