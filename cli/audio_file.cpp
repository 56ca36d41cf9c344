// libsndfile writer with a temporary file and an atomic rename.
#include "cli/audio_file.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cli/input_error.h"

namespace vorn {
namespace {

int formatCode(AudioFormat format, SampleFormat samples) noexcept {
  const int container = format == AudioFormat::flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV;
  switch (samples) {
    case SampleFormat::pcm16: return container | SF_FORMAT_PCM_16;
    case SampleFormat::pcm24: return container | SF_FORMAT_PCM_24;
    case SampleFormat::float32: break;
  }
  return container | SF_FORMAT_FLOAT;
}

// The temporary file of the render in progress, removed when the process is interrupted: a
// render cut short by Ctrl-C or a kill leaves nothing behind. Only async-signal-safe calls here.
char pendingTemporary[4096];

void removePendingAndDie(int signal) {
  if (pendingTemporary[0] != '\0') unlink(pendingTemporary);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

void trackTemporary(const std::string& name) {
  static const bool installed = [] {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, removePendingAndDie);
    return true;
  }();
  (void)installed;
  if (name.size() < sizeof pendingTemporary) {
    std::memcpy(pendingTemporary, name.c_str(), name.size() + 1);
  }
}

void forgetTemporary() { pendingTemporary[0] = '\0'; }

// "dir/.name.XXXXXX" beside the target, so that the final rename stays on one file system.
std::string temporaryPattern(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + ".XXXXXX";
}

// The permissions a plainly created file would get: 0666 less the process's umask.
mode_t creationMode() noexcept {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

const char* extensionOf(AudioFormat format) noexcept {
  return format == AudioFormat::flac ? "flac" : "wav";
}

AudioFileWriter::AudioFileWriter(std::string path, AudioFormat format, SampleFormat samples,
                                 int sampleRate, int channels)
    : path_(std::move(path)), channels_(channels) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path_, ignored)) fail("it is a folder");
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = formatCode(format, samples);
  if (sf_format_check(&info) == 0) {
    throw InputError("cannot write '" + path_ + "': " + extensionOf(format) +
                     " files cannot hold these samples");
  }
  std::string pattern = temporaryPattern(path_);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int descriptor = mkstemp(name.data());
  if (descriptor < 0) fail(std::strerror(errno));
  temporary_ = name.data();
  trackTemporary(temporary_);
  fchmod(descriptor, creationMode());
  file_ = sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE);
  if (file_ == nullptr) {
    const std::string reason = sf_strerror(nullptr);
    close(descriptor);
    discard();
    fail(reason);
  }
  // A float WAV would get a PEAK chunk with the time of writing; leave it out so that equal
  // renders give equal files. PCM samples beyond full scale clip instead of wrapping around.
  sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioFileWriter::~AudioFileWriter() { discard(); }

void AudioFileWriter::fail(const std::string& reason) const {
  throw InputError("cannot write '" + path_ + "': " + reason);
}

void AudioFileWriter::discard() noexcept {
  if (file_ != nullptr) sf_close(file_);
  file_ = nullptr;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  temporary_.clear();
  forgetTemporary();
}

void AudioFileWriter::write(std::span<const float> samples) {
  if (file_ == nullptr) fail("the file is already closed");
  const auto count = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels_));
  if (sf_writef_float(file_, samples.data(), count) != count) {
    const std::string reason = sf_strerror(file_);
    discard();
    fail(reason);
  }
}

void AudioFileWriter::commit() {
  if (file_ == nullptr) fail("the file is already closed");
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (closed != 0) {
    discard();
    fail(sf_error_number(closed));
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    discard();
    fail(reason);
  }
  temporary_.clear();
  forgetTemporary();
}

}  // namespace vorn
