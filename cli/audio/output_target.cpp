// Following an output path to what it names.
#include "cli/audio/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/input_error.h"

namespace vorn {
namespace {

// More links than this in a row is a loop (the kernel's own limit is 40).
constexpr int maxLinks = 40;

// Takes the path as the user gave it, not the one reached through links, so the message shows a
// name they know.
[[noreturn]] void refuse(const std::string& given, const std::string& reason) {
  throw InputError("cannot write '" + given + "': " + reason);
}

// The descriptor a path names by itself ("/dev/stdout", "/dev/fd/3", "/proc/self/fd/3"), or -1.
int namedDescriptor(std::string_view path) noexcept {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string_view prefix :
       {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
    if (path.substr(0, prefix.size()) != prefix) continue;
    const std::string_view number = path.substr(prefix.size());
    int descriptor = -1;
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), descriptor);
    // The whole remainder must be one number: "/dev/fd/3" gives 3, while "/dev/fd/3x" or an empty
    // remainder falls through to -1.
    if (error == std::errc{} && end == number.data() + number.size()) return descriptor;
  }
  return -1;
}

// Keeps the trailing slash so that a relative link can be appended directly: "out/take.wav" gives
// "out/", and a bare name gives an empty string.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

OutputTarget descriptorTarget(const std::string& given, int descriptor) {
  struct stat info {};
  if (fstat(descriptor, &info) != 0)
    refuse(given, "descriptor " + std::to_string(descriptor) + " is not open");
  if (S_ISDIR(info.st_mode)) refuse(given, "it is a folder");
  OutputTarget target;
  target.kind = OutputTarget::Kind::descriptor;
  target.given = given;
  target.descriptor = descriptor;
  return target;
}

}  // namespace

std::optional<FileIdentity> OutputTarget::identity() const noexcept {
  // A file that did not exist when the path was resolved has no identity. Nodes are tested by kind
  // because resolveOutput() leaves exists false for them.
  if (kind != Kind::descriptor)
    return exists || kind == Kind::node ? identityOf(path) : std::nullopt;
  struct stat info {};
  if (fstat(descriptor, &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<FileIdentity> identityOf(const std::string& path) noexcept {
  struct stat info {};
  // stat follows links, so a link and the file it leads to give the same identity.
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

// Follows links by hand, one per pass, instead of letting the system resolve them, so that each
// step can be checked for a descriptor name and a dangling link still yields the path to create.
OutputTarget resolveOutput(const std::string& given) {
  if (given == "-") return descriptorTarget(given, 1);
  std::string path = given;
  // Forty links are followed in passes 0 to 39, and pass 40 can still examine what the last one
  // names.
  for (int links = 0; links <= maxLinks; ++links) {
    // Checked before lstat on each pass, because names such as /dev/stdout are commonly links
    // themselves; following them would lose the descriptor.
    if (const int descriptor = namedDescriptor(path); descriptor >= 0)
      return descriptorTarget(given, descriptor);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
      // ENOENT also covers a missing parent folder, so a target returned here is not yet known to
      // be creatable.
      if (errno != ENOENT) refuse(given, std::strerror(errno));
      OutputTarget target;  // nothing there yet: a new file (a dangling link's target)
      target.given = given;
      target.path = path;
      return target;
    }
    if (S_ISLNK(info.st_mode)) {
      // Some file systems report size 0 for a link, hence the fallback of 255.
      std::vector<char> text(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 2);
      const ssize_t length = readlink(path.c_str(), text.data(), text.size() - 1);
      if (length < 0) refuse(given, std::strerror(errno));
      // readlink adds no terminating null, so the length must be passed.
      const std::string link(text.data(), static_cast<std::size_t>(length));
      // A relative link counts from the folder that holds it: "out/latest.wav" pointing to
      // "take7.wav" becomes "out/take7.wav".
      path = link.front() == '/' ? link : folderOf(path) + link;
      continue;
    }
    if (S_ISDIR(info.st_mode)) refuse(given, "it is a folder");
    OutputTarget target;
    target.given = given;
    target.path = path;
    if (S_ISREG(info.st_mode)) {
      target.exists = true;
      // Drops the file type bits but keeps setuid, setgid and sticky along with the permissions.
      target.mode = info.st_mode & 07777;
      target.owner = info.st_uid;
      target.group = info.st_gid;
    } else {
      target.kind = OutputTarget::Kind::node;
    }
    return target;
  }
  refuse(given, "too many levels of symbolic links");
}

}  // namespace vorn
