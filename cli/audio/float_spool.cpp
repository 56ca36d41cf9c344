// An unnamed file of raw floats.
#include "cli/audio/float_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/input_error.h"

namespace vorn {
namespace {

// Spools samples to a temporary file as raw floats in memory layout, then feeds them back in
// blocks. Writing and replaying share one descriptor and its file offset, so replay() first
// rewinds and, once it has run to the end, leaves the offset where further writes append. Failures
// surface as InputError naming the folder.
std::string temporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

}  // namespace

FloatSpool::FloatSpool() : folder_(temporaryFolder()) {
  descriptor_ = open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor_ < 0) {
    // No unnamed files here: a named one, unlinked at once, serves as well.
    std::string pattern = folder_ + "/vorn-spool-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkostemp needs a writable, null-terminated buffer, because it puts the chosen name in place
    // of the X characters.
    name.push_back('\0');
    descriptor_ = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor_ < 0) fail("cannot make a temporary file in");
    // The open descriptor keeps the data alive without a name; the space is freed when it is
    // closed.
    unlink(name.data());
  }
}

FloatSpool::~FloatSpool() {
  if (descriptor_ >= 0) close(descriptor_);
}

// Reads errno, so call it straight after the failing call.
void FloatSpool::fail(const std::string& what) const {
  throw InputError(what + " '" + folder_ + "' for --normalize: " + std::strerror(errno));
}

void FloatSpool::write(std::span<const float> samples) {
  const auto* bytes = reinterpret_cast<const char*>(samples.data());
  std::size_t left = samples.size_bytes();
  while (left > 0) {
    const ssize_t n = ::write(descriptor_, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, or the loop could spin without progress.
    if (n <= 0) fail("cannot write the temporary file in");
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
}

// blockSize must be above zero: an empty block makes read() return 0, which looks like the end of
// the file.
void FloatSpool::replay(std::size_t blockSize,
                        const std::function<void(std::span<const float>)>& sink) {
  if (lseek(descriptor_, 0, SEEK_SET) != 0) fail("cannot read the temporary file in");
  std::vector<float> block(blockSize);
  std::size_t filled = 0;  // bytes of block filled; a read may end inside a sample
  for (;;) {
    auto* bytes = reinterpret_cast<char*>(block.data());
    const ssize_t n = ::read(descriptor_, bytes + filled, block.size() * sizeof(float) - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read the temporary file in");
    filled += static_cast<std::size_t>(n);
    const std::size_t whole = filled / sizeof(float);
    // With blockSize 4 (16 bytes), a read of 10 bytes delivers nothing yet and the next asks for
    // the other 6. Only the end of the file sends a shorter block.
    if (n == 0 || whole == block.size()) {
      if (whole > 0) sink(std::span<const float>(block.data(), whole));
      filled -= whole * sizeof(float);
      std::memmove(bytes, bytes + whole * sizeof(float), filled);
      if (n == 0) return;
    }
  }
}

}  // namespace vorn
