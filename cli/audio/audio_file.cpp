// libsndfile on an OutputFile's descriptor.
#include "cli/audio/audio_file.h"

#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/input_error.h"

namespace vorn {
namespace {

int bytesPerSample(SampleFormat samples) noexcept {
  return samples == SampleFormat::pcm16 ? 2 : samples == SampleFormat::pcm24 ? 3 : 4;
}

// A file in memory for libsndfile's virtual I/O, used to make a WAV header.
struct MemoryFile {
  std::vector<unsigned char> bytes;
  sf_count_t position = 0;

  static sf_count_t length(void* self) { return static_cast<sf_count_t>(me(self).bytes.size()); }
  static sf_count_t seek(sf_count_t offset, int whence, void* self) {
    MemoryFile& file = me(self);
    const sf_count_t base = whence == SEEK_CUR   ? file.position
                            : whence == SEEK_END ? static_cast<sf_count_t>(file.bytes.size())
                                                 : 0;
    file.position = base + offset;
    return file.position;
  }
  static sf_count_t read(void*, sf_count_t, void*) { return 0; }
  static sf_count_t write(const void* data, sf_count_t count, void* self) {
    MemoryFile& file = me(self);
    const auto end = static_cast<std::size_t>(file.position + count);
    if (file.bytes.size() < end) file.bytes.resize(end);
    std::memcpy(file.bytes.data() + file.position, data, static_cast<std::size_t>(count));
    file.position += count;
    return count;
  }
  static sf_count_t tell(void* self) { return me(self).position; }
  static MemoryFile& me(void* self) { return *static_cast<MemoryFile*>(self); }
};

void putLittle32(unsigned char* at, std::uint32_t value) noexcept {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The header libsndfile writes for an empty WAV file of this coding, with the RIFF and data
// sizes set to 0xFFFFFFFF, "as long as the stream", as WAV streams to pipes carry them.
std::vector<unsigned char> streamingWavHeader(const SF_INFO& wanted) {
  MemoryFile memory;
  SF_VIRTUAL_IO io{MemoryFile::length, MemoryFile::seek, MemoryFile::read, MemoryFile::write,
                   MemoryFile::tell};
  SF_INFO info = wanted;
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
  if (file == nullptr) return {};
  sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  sf_close(file);
  std::vector<unsigned char>& header = memory.bytes;
  if (header.size() < 12) return {};
  putLittle32(&header[4], 0xFFFFFFFFu);
  for (std::size_t at = 12; at + 8 <= header.size();) {
    const std::uint32_t size = static_cast<std::uint32_t>(header[at + 4]) |
                               static_cast<std::uint32_t>(header[at + 5]) << 8 |
                               static_cast<std::uint32_t>(header[at + 6]) << 16 |
                               static_cast<std::uint32_t>(header[at + 7]) << 24;
    if (std::memcmp(&header[at], "data", 4) == 0) {
      putLittle32(&header[at + 4], 0xFFFFFFFFu);
      return header;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// libsndfile's virtual I/O onto AudioFileWriter::Stream: written in order, never sought.
template <class Stream>
struct SequentialIo {
  static Stream& me(void* self) { return *static_cast<Stream*>(self); }
  static sf_count_t length(void* self) { return me(self).written; }
  static sf_count_t seek(sf_count_t offset, int whence, void* self) {
    Stream& stream = me(self);
    const sf_count_t to = whence == SEEK_CUR   ? stream.written + offset
                          : whence == SEEK_END ? stream.written + offset
                                               : offset;
    if (to == stream.written) return to;
    if (stream.error == 0) stream.error = ESPIPE;
    return -1;
  }
  static sf_count_t read(void*, sf_count_t, void*) { return 0; }
  static sf_count_t write(const void* data, sf_count_t count, void* self) {
    Stream& stream = me(self);
    if (stream.error != 0) return 0;
    const auto* bytes = static_cast<const char*>(data);
    sf_count_t done = 0;
    while (done < count) {
      const auto left = static_cast<std::size_t>(count - done);
      const ssize_t n = ::write(stream.descriptor, bytes + done, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        stream.error = n < 0 ? errno : EIO;
        break;
      }
      done += n;
    }
    stream.written += done;
    return done;
  }
  static sf_count_t tell(void* self) { return me(self).written; }
};

// Why format cannot go to this output, refused before a byte is written; empty when it can.
// libsndfile writes AIFF's header first and then finds it cannot come back to fill in the sizes;
// FLAC and MP3 come back to the start at the end unless they know they are in a pipe, and an
// appended file is no pipe to them. WAV is streamed by vorn; Ogg and Opus never look back.
std::string streamProblem(AudioFormat format, bool seekable, bool appending) {
  if (seekable) return {};
  if (format == AudioFormat::aiff)
    return "AIFF cannot be streamed to a pipe or appended to (>>); write a file, or choose WAV, "
           "FLAC, Ogg, Opus or MP3";
  if (appending && (format == AudioFormat::flac || format == AudioFormat::mp3))
    return std::string(nameOf(format)) +
           " cannot be appended to a file (>>); write with > or "
           "-o FILE, or choose WAV, Ogg or Opus";
  return {};
}

// A failure in vorn's words: where libsndfile reports a failed system call ("System error :
// No space left on device"), the system's reason alone; its other messages as they are.
std::string systemReason(int error) {
  return error == EFBIG ? "the file size limit was reached (ulimit -f)" : std::strerror(error);
}

std::string failureReason(int error, const char* library) {
  // Some coders hide a failed first write behind their own words ("problem with
  // initialization of the flac decoder"): a full or failing disk is told as such.
  if (error == ENOSPC || error == EDQUOT || error == EIO || error == EFBIG)
    return systemReason(error);
  std::string_view text = library;
  constexpr std::string_view frame = "System error : ";
  if (text.substr(0, frame.size()) != frame) return std::string(text);
  if (error != 0) return systemReason(error);
  text.remove_prefix(frame.size());
  return std::string(text);
}

}  // namespace

AudioFileWriter::AudioFileWriter(const OutputTarget& target, const AudioFileSpec& spec,
                                 bool unnamed)
    : output_(target, unnamed), bytesPerSample_(bytesPerSample(spec.samples)) {
  const std::string rate = rateProblem(spec.format, spec.sampleRate);
  if (!rate.empty()) output_.fail(rate);
  const std::string stream = streamProblem(spec.format, output_.seekable(), output_.appending());
  if (!stream.empty()) output_.fail(stream);
  if (!output_.seekable() && spec.format == AudioFormat::wav) {
    openStream(spec);
  } else {
    open(spec);
  }
  // A float WAV would get a PEAK chunk with the time of writing; leave it out so that equal
  // renders give equal files. PCM samples beyond full scale clip instead of wrapping around.
  sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

void AudioFileWriter::open(const AudioFileSpec& spec) {
  SF_INFO info{};
  info.samplerate = spec.sampleRate;
  info.channels = spec.channels;
  info.format = libsndfileFormat(spec.format, spec.samples);
  // Plain WAV while the longest possible render fits its 32-bit sizes (the bytes stay what they
  // always were); RF64 beyond, which libsndfile turns back into WAV if the file stays small.
  const std::uint64_t expectedBytes = static_cast<std::uint64_t>(spec.expectedFrames) *
                                      static_cast<std::uint64_t>(bytesPerSample_ * spec.channels);
  if (spec.format == AudioFormat::wav && expectedBytes > wavDataLimit) {
    info.format = (info.format & ~SF_FORMAT_TYPEMASK) | SF_FORMAT_RF64;
    rf64_ = true;
  }
  wavLimited_ = spec.format == AudioFormat::wav && !rf64_;
  if (sf_format_check(&info) == 0)
    output_.fail(std::string(nameOf(spec.format)) + " files cannot hold " + describe(spec.samples) +
                 " samples");
  if (output_.appending()) {
    openSequential(info);
  } else {
    errno = 0;
    file_ = sf_open_fd(output_.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr) output_.fail(failureReason(errno, sf_strerror(nullptr)));
  }
  if (rf64_) sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

void AudioFileWriter::openStream(const AudioFileSpec& spec) {
  // libsndfile cannot write WAV where it cannot seek back to the header: write a header that
  // says "until the end of the stream" and the samples as headerless little-endian data.
  SF_INFO info{};
  info.samplerate = spec.sampleRate;
  info.channels = spec.channels;
  info.format = libsndfileFormat(spec.format, spec.samples);
  const std::vector<unsigned char> header = streamingWavHeader(info);
  if (header.empty()) output_.fail("cannot make a WAV header for these samples");
  output_.writeAll(std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));
  info.format =
      (info.format & ~(SF_FORMAT_TYPEMASK | SF_FORMAT_ENDMASK)) | SF_FORMAT_RAW | SF_ENDIAN_LITTLE;
  // On a file opened for appending libsndfile would take the position after the header as the
  // start of a file embedded in another, which it does not write; as a stream it is not.
  openSequential(info);
}

void AudioFileWriter::openSequential(SF_INFO& info) {
  using Io = SequentialIo<Stream>;
  SF_VIRTUAL_IO io{Io::length, Io::seek, Io::read, Io::write, Io::tell};
  stream_.descriptor = output_.descriptor();
  file_ = sf_open_virtual(&io, SFM_WRITE, &info, &stream_);
  if (file_ == nullptr) {
    if (stream_.error != 0) output_.fail(systemReason(stream_.error));
    output_.fail(failureReason(0, sf_strerror(nullptr)));
  }
}

AudioFileWriter::~AudioFileWriter() { closeFile(); }

void AudioFileWriter::closeFile() noexcept {
  if (file_ != nullptr) sf_close(file_);
  file_ = nullptr;
}

void AudioFileWriter::failWrite() {
  const std::string reason =
      stream_.error != 0 ? systemReason(stream_.error) : failureReason(errno, sf_strerror(file_));
  closeFile();
  output_.fail(reason);
}

void AudioFileWriter::write(std::span<const float> samples) {
  if (file_ == nullptr) output_.fail("the file is already closed");
  const auto count = static_cast<sf_count_t>(samples.size());
  dataBytes_ += static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(bytesPerSample_);
  if (wavLimited_ && dataBytes_ > wavDataLimit)
    output_.fail("the render outgrew the 4 GiB of a WAV file");
  errno = 0;
  if (sf_write_float(file_, samples.data(), count) != count) failWrite();
}

void AudioFileWriter::commit() {
  if (file_ == nullptr) output_.fail("the file is already closed");
  errno = 0;
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (closed != 0 || stream_.error != 0) {
    const int error = stream_.error != 0 ? stream_.error : errno;
    output_.fail(error != 0 ? systemReason(error) : sf_error_number(closed));
  }
  output_.commit();
}

}  // namespace vorn
