// Samples kept aside in an unnamed temporary file (not in memory: a render may run for hours),
// for the second pass of --normalize. The file has no name from the start, so nothing is left
// behind however the process ends.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vorn {

class FloatSpool {
 public:
  // In $TMPDIR, else /tmp. Throws InputError when no temporary file can be made there.
  FloatSpool();
  FloatSpool(const FloatSpool&) = delete;
  FloatSpool& operator=(const FloatSpool&) = delete;
  ~FloatSpool();

  // Appends samples. Throws InputError (a full disk, a size limit).
  void write(std::span<const float> samples);
  // Reads everything written, from the start, in blocks of at most blockSize samples.
  void replay(std::size_t blockSize, const std::function<void(std::span<const float>)>& sink);

 private:
  [[noreturn]] void fail(const std::string& what) const;

  int descriptor_ = -1;
  std::string folder_;
};

}  // namespace vorn
