// Song bytes from a file, a FIFO or a pipe.
#include "cli/song/song_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/input_error.h"

namespace vorn {
namespace {

// Reads a whole song into memory and turns failures of stat, open and read into an InputError that
// names the path. The path is judged by stat before it is opened, so a folder or device is refused
// unread; one loop then reads until the input ends or passes the size limit.
[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
  throw InputError("cannot read '" + path + "': " + reason);
}

// Closes the descriptor however reading ends.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::vector<std::uint8_t> readSongBytes(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) refuse(path, std::strerror(errno));
  if (S_ISDIR(info.st_mode)) refuse(path, "it is a folder, not a song");
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
    refuse(path, "it is a device, not a song file");
  const Descriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) refuse(path, std::strerror(errno));
  std::vector<std::uint8_t> bytes;
  std::size_t filled = 0;
  for (;;) {
    // Leaves at least 65536 bytes free for the next read; the first pass sizes the buffer to
    // 262144.
    if (bytes.size() - filled < 65536) bytes.resize(filled + 65536 * 4);
    const ssize_t n = read(file.fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) refuse(path, std::strerror(errno));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
    // Checked after every read, since a FIFO has no length to ask for beforehand. Exactly 64 MiB
    // still passes.
    if (filled > maxSongBytes)
      refuse(path, "it is longer than " + std::to_string(maxSongBytes >> 20) +
                       " MiB, more than any song or MIDI file");
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace vorn
