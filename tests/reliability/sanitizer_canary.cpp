// Deliberate faults that a sanitizer build must report, one per mode, so that a gate which
// passes only because its sanitizer is missing or blind is caught. ctest runs each mode in the
// build whose sanitizer should see it and passes only on the sanitizer's report.
//
//   relaxed-publication  ThreadSanitizer: a value published with a relaxed store, its contents
//                        read by another thread without the acquire/release that the lock-free
//                        queue provides
//   use-after-free       AddressSanitizer: a heap block read after its release
//   leak                 LeakSanitizer: a block that nothing releases
//   float-cast           UndefinedBehaviorSanitizer: a float outside the int range cast to int
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

struct Table {
  int samples[64];
};

std::atomic<Table*> published{nullptr};

int relaxedPublication() {
  std::thread producer([] {
    auto* table = new Table;
    for (int i = 0; i < 64; ++i) table->samples[i] = i;
    published.store(table, std::memory_order_relaxed);  // the fault: no release
  });
  Table* seen = nullptr;
  while ((seen = published.load(std::memory_order_relaxed)) == nullptr) std::this_thread::yield();
  const int sum = seen->samples[63];
  producer.join();
  delete seen;
  return sum == 63 ? 0 : 1;
}

int* volatile stale = nullptr;  // hides the dangling read from the compiler's own warning

int useAfterFree() {
  auto* block = new Table{};
  stale = &block->samples[3];
  delete block;
  return *stale;
}

void* volatile leaked = nullptr;

int leak() {
  leaked = std::malloc(4096);
  leaked = nullptr;
  return 0;
}

int floatCast(const char* text) {
  volatile float huge = std::strtof(text, nullptr);
  const int cast = static_cast<int>(huge);
  return cast == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s relaxed-publication|use-after-free|leak|float-cast\n", argv[0]);
    return 2;
  }
  const char* mode = argv[1];
  int result = 2;
  if (std::strcmp(mode, "relaxed-publication") == 0) result = relaxedPublication();
  if (std::strcmp(mode, "use-after-free") == 0) result = useAfterFree();
  if (std::strcmp(mode, "leak") == 0) result = leak();
  if (std::strcmp(mode, "float-cast") == 0) result = floatCast("1e20");
  // Reaching this line means the sanitizer said nothing; the ctest pattern then fails the test.
  std::printf("canary %s: not reported\n", mode);
  return result;
}
