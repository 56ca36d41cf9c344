// Unnamed temporary files, direct targets and the final link.
#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <vector>

#include "cli/input_error.h"

namespace vorn {
namespace {

// The named temporary file of the render in progress, removed when a signal ends the process.
// Only async-signal-safe calls in the handler. Unnamed files need none of this.
char pendingTemporary[4096];

void removePendingAndDie(int signal) {
  if (pendingTemporary[0] != '\0') unlink(pendingTemporary);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

void trackTemporary(const std::string& name) {
  static const bool installed = [] {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF})
      std::signal(s, removePendingAndDie);
    return true;
  }();
  (void)installed;
  if (name.size() < sizeof pendingTemporary)
    std::memcpy(pendingTemporary, name.c_str(), name.size() + 1);
}

void forgetTemporary() noexcept { pendingTemporary[0] = '\0'; }

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// "dir/.name.XXXXXX" beside the target, so that the final rename stays on one file system.
std::string hiddenName(const std::string& path, const std::string& suffix) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + "." + suffix;
}

std::string randomSuffix() {
  static std::mt19937_64 generator{std::random_device{}()};
  static constexpr char letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix(6, 'x');
  for (char& c : suffix) c = letters[generator() % (sizeof letters - 1)];
  return suffix;
}

// The permissions a plainly created file would get: 0666 less the process's umask.
mode_t creationMode() noexcept {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Links an unnamed file to name: through /proc (no privilege needed), else AT_EMPTY_PATH.
int linkDescriptor(int descriptor, const std::string& name) noexcept {
  const std::string proc = "/proc/self/fd/" + std::to_string(descriptor);
  if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno == EEXIST) return -1;
  return linkat(descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
}

}  // namespace

OutputFile::OutputFile(OutputTarget target, bool unnamed) : target_(std::move(target)) {
  // A file-size limit (ulimit -f) must end in an error message, not in SIGXFSZ: with the
  // signal ignored, the write that crosses the limit fails with EFBIG instead.
  std::signal(SIGXFSZ, SIG_IGN);
  switch (target_.kind) {
    case OutputTarget::Kind::descriptor:
      descriptor_ = target_.descriptor;
      ownsDescriptor_ = false;
      break;
    case OutputTarget::Kind::node:
      descriptor_ = open(target_.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (descriptor_ < 0) fail(std::strerror(errno));
      break;
    case OutputTarget::Kind::file:
      openTemporary(unnamed);
      break;
  }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::fail(const std::string& reason) const {
  throw InputError("cannot write '" + target_.given + "': " + reason);
}

bool OutputFile::seekable() const noexcept {
  // A header rewritten at the start of an appended file would land at its end instead: such a
  // file is written as a stream, as a pipe is.
  return !appending() && lseek(descriptor_, 0, SEEK_CUR) >= 0;
}

bool OutputFile::appending() const noexcept {
  const int flags = fcntl(descriptor_, F_GETFL);
  return flags >= 0 && (flags & O_APPEND) != 0;
}

void OutputFile::openTemporary(bool unnamed) {
  if (unnamed) {
    descriptor_ = open(folderOf(target_.path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // EISDIR, EOPNOTSUPP or EINVAL: this kernel or file system has no unnamed files.
    if (descriptor_ < 0 && errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL)
      fail(std::strerror(errno));
  }
  if (descriptor_ >= 0) {
    unnamed_ = true;
  } else {
    openNamedTemporary();
  }
  // The new file looks like the one it replaces: same permissions, and same owner where the
  // process may give it (root); a new file gets what a plain create would give it. Set-user and
  // set-group bits are not carried over: they belonged to the old contents, and a render is no
  // program to run with someone else's rights.
  if (target_.exists) {
    if (fchown(descriptor_, target_.owner, target_.group) != 0) {
      // Not root: the file stays the user's own, which it would be after any editor's save.
    }
    fchmod(descriptor_, target_.mode & ~static_cast<mode_t>(S_ISUID | S_ISGID));
  } else {
    fchmod(descriptor_, creationMode());
  }
}

void OutputFile::openNamedTemporary() {
  std::string pattern = hiddenName(target_.path, "XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  descriptor_ = mkostemp(name.data(), O_CLOEXEC);
  if (descriptor_ < 0) fail(std::strerror(errno));
  temporary_ = name.data();
  trackTemporary(temporary_);
}

void OutputFile::linkIntoPlace() {
  // A new target is linked straight to its name; an existing one is replaced in one rename, from
  // a hidden name that exists only between the link and the rename.
  if (!target_.exists && linkDescriptor(descriptor_, target_.path) == 0) return;
  if (errno != EEXIST && !target_.exists) fail(std::strerror(errno));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = hiddenName(target_.path, randomSuffix());
    if (linkDescriptor(descriptor_, name) != 0) {
      if (errno == EEXIST) continue;
      fail(std::strerror(errno));
    }
    temporary_ = name;
    trackTemporary(temporary_);
    return;
  }
  fail("no free temporary name beside it");
}

void OutputFile::commit() {
  if (target_.kind != OutputTarget::Kind::file) return;
  if (fsync(descriptor_) != 0) fail(std::strerror(errno));
  if (unnamed_) linkIntoPlace();
  if (!temporary_.empty()) {
    if (std::rename(temporary_.c_str(), target_.path.c_str()) != 0) fail(std::strerror(errno));
    temporary_.clear();
    forgetTemporary();
  }
  close(descriptor_);
  descriptor_ = -1;
}

void OutputFile::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(descriptor_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EFBIG) fail("the file size limit was reached (ulimit -f)");
    if (n <= 0) fail(std::strerror(n < 0 ? errno : EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void OutputFile::discard() noexcept {
  if (descriptor_ >= 0 && ownsDescriptor_) close(descriptor_);
  descriptor_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
  forgetTemporary();
}

}  // namespace vorn
