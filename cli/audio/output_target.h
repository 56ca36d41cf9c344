// Where an output path really leads: a regular file to create or replace (symlinks followed to
// the file they name), or something written directly (standard output as "-", a descriptor named
// as /dev/stdout or /dev/fd/N, a device, a FIFO). Deciding this first is what keeps a render from
// replacing /dev/null with a WAV file or a symlink with a copy.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vorn {

// A file's identity (device and inode): two paths name the same file when these agree.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct OutputTarget {
  enum class Kind {
    file,        // a regular file at `path`, created or replaced when the render is complete
    descriptor,  // an open descriptor of this process, written where it stands
    node,        // a device, FIFO or other non-regular file at `path`, opened and written directly
  };
  Kind kind = Kind::file;
  std::string given;    // as the user wrote it, for messages
  std::string path;     // file or node: symlinks resolved; empty for a descriptor
  int descriptor = -1;  // Kind::descriptor: 1 for "-" and /dev/stdout
  bool exists = false;  // file: a regular file is there already
  mode_t mode = 0;      // file: its permission bits when it exists
  uid_t owner = 0;
  gid_t group = 0;

  bool standardOutput() const noexcept { return kind == Kind::descriptor && descriptor == 1; }
  // The file this target writes into, when there is one already.
  std::optional<FileIdentity> identity() const noexcept;
};

// Resolves given ("-" for standard output). Throws InputError "cannot write 'given': ..." for a
// folder, a symlink loop or a descriptor that is not open.
OutputTarget resolveOutput(const std::string& given);

// The identity of an existing file (symlinks followed), or empty.
std::optional<FileIdentity> identityOf(const std::string& path) noexcept;

}  // namespace vorn
