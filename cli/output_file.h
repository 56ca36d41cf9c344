// The descriptor a render writes into. A regular file is written into an unnamed temporary file
// in the target's folder (O_TMPFILE) and linked into place only by commit(), so that whatever
// ends the process (a crash, SIGKILL, a full disk) leaves no partial file and the old file intact.
// File systems without unnamed files get a hidden ".NAME.XXXXXX" instead, removed on failure and
// on the usual terminating signals. Devices, FIFOs and descriptors are written directly.
#pragma once

#include <string>
#include <string_view>

#include "cli/output_target.h"

namespace vorn {

class OutputFile {
 public:
  // unnamed false forces the named temporary file (as on file systems without O_TMPFILE). Throws
  // InputError "cannot write 'given': reason" when the file cannot be opened.
  explicit OutputFile(OutputTarget target, bool unnamed = true);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Without commit(): the temporary file goes, the target stays as it was.
  ~OutputFile();

  int descriptor() const noexcept { return descriptor_; }
  // False for pipes, FIFOs and terminals, where a header cannot be rewritten at the end.
  // Also false for a descriptor opened for appending (a shell's >>).
  bool seekable() const noexcept;
  // True for a descriptor opened for appending: it seeks, but every write lands at its end.
  bool appending() const noexcept;
  const OutputTarget& target() const noexcept { return target_; }
  // The name of the named temporary file, empty for an unnamed one or a direct target.
  const std::string& temporaryName() const noexcept { return temporary_; }

  // Writes all of bytes at the descriptor's position. Throws InputError.
  void writeAll(std::string_view bytes);
  // Makes the written file the target: flushes it to disk and links or renames it into place.
  // Throws InputError.
  void commit();
  [[noreturn]] void fail(const std::string& reason) const;

 private:
  void openTemporary(bool unnamed);
  void openNamedTemporary();
  void linkIntoPlace();
  void discard() noexcept;

  OutputTarget target_;
  int descriptor_ = -1;
  bool ownsDescriptor_ = true;
  bool unnamed_ = false;
  std::string temporary_;
};

}  // namespace vorn
