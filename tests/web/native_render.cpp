// Plays a list of C-entry calls natively, as node or the worklet made them on vorn.wasm, and
// writes each render's samples (float32, little-endian) to standard output: the native half of
// the bit-for-bit comparison. The process pins itself to one processor first, so the machine
// takes the path the WebAssembly build has (no worker thread: Work makes the wave tables, at
// the same calls every time).
//
// Calls, one a line on standard input:
//   create RATE | patch INDEX | param INDEX VALUE | preroll | on KEY VELOCITY | off KEY |
//   midi BYTE... | at FRAME BYTE... | render FRAMES
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
void* vorn_create(int sampleRate);
void vorn_destroy(void* synth);
void vorn_preroll(void* synth);
int vorn_render(void* synth, float* out, int frames);
void vorn_note_on(void* synth, int key, int velocity);
void vorn_note_off(void* synth, int key);
void vorn_midi(void* synth, const std::uint8_t* data, int size);
int vorn_midi_at(void* synth, int frame, const std::uint8_t* data, int size);
void vorn_set_parameter(void* synth, int global, int value);
int vorn_apply_patch(void* synth, int index);
}

namespace {

bool pinToOneProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
  }
  return false;
}

std::vector<std::uint8_t> bytesOf(std::istringstream& words) {
  std::vector<std::uint8_t> bytes;
  int b = 0;
  while (words >> b) bytes.push_back(static_cast<std::uint8_t>(b));
  return bytes;
}

int fail(const std::string& message) {
  std::cerr << "native_render: " << message << "\n";
  return 2;
}

}  // namespace

int main() {
  if (!pinToOneProcessor()) return fail("cannot pin to one processor");
  void* synth = nullptr;
  std::vector<float> out;
  std::string line;
  for (int number = 1; std::getline(std::cin, line); ++number) {
    std::istringstream words(line);
    std::string call;
    if (!(words >> call)) continue;
    int a = 0, b = 0;
    if (call == "create") {
      if (synth != nullptr || !(words >> a) || (synth = vorn_create(a)) == nullptr)
        return fail("line " + std::to_string(number) + ": cannot create");
      continue;
    }
    if (synth == nullptr) return fail("line " + std::to_string(number) + ": no synth yet");
    if (call == "patch" && words >> a) {
      if (vorn_apply_patch(synth, a) == 0) return fail("no patch " + std::to_string(a));
    } else if (call == "param" && words >> a >> b) {
      vorn_set_parameter(synth, a, b);
    } else if (call == "preroll") {
      vorn_preroll(synth);
    } else if (call == "on" && words >> a >> b) {
      vorn_note_on(synth, a, b);
    } else if (call == "off" && words >> a) {
      vorn_note_off(synth, a);
    } else if (call == "midi") {
      const auto bytes = bytesOf(words);
      vorn_midi(synth, bytes.data(), static_cast<int>(bytes.size()));
    } else if (call == "at" && words >> a) {
      const auto bytes = bytesOf(words);
      if (vorn_midi_at(synth, a, bytes.data(), static_cast<int>(bytes.size())) == 0)
        return fail("line " + std::to_string(number) + ": queue full");
    } else if (call == "render" && words >> a && a > 0) {
      out.resize(static_cast<std::size_t>(a));
      vorn_render(synth, out.data(), a);
      std::fwrite(out.data(), sizeof(float), out.size(), stdout);
    } else {
      return fail("line " + std::to_string(number) + ": not understood: " + line);
    }
  }
  vorn_destroy(synth);
  return std::fflush(stdout) == 0 ? 0 : fail("cannot write the samples");
}
