// The output path is never a danger: the song is never overwritten, devices, FIFOs and standard
// output are written directly, symlinks through to their targets, permissions kept, and nothing
// is left behind by a failed, limited or killed render.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "cli/audio/audio_file.h"
#include "cli/audio/output_target.h"
#include "cli/commands.h"
#include "tests/cli/cli_run.h"
#include "tests/cli/temp_folder.h"

namespace vorn {
namespace {

using namespace test;

mode_t modeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// A pinned render of the short song to a regular file: what every other target must receive.
std::string referenceRender(const TempFolder& folder) {
  writeFile(folder.file("short.vsong"), shortSongText);
  const Outcome r = runVorn(
      {"render", folder.file("short.vsong"), "-o", folder.file("ref.wav"), "--threads", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  return readFile(folder.file("ref.wav"));
}

TEST(OutputSafety, TargetsAreTakenForWhatTheyAre) {
  TempFolder folder;
  writeFile(folder.file("old.wav"), "old");
  chmod(folder.file("old.wav").c_str(), 0640);
  symlink("old.wav", folder.file("link.wav").c_str());
  symlink("link.wav", folder.file("chain.wav").c_str());
  symlink("nowhere.wav", folder.file("dangling.wav").c_str());
  symlink("loop.wav", folder.file("loop.wav").c_str());
  mkfifo(folder.file("fifo.wav").c_str(), 0600);
  symlink("/dev/stdout", folder.file("out.wav").c_str());
  using Kind = OutputTarget::Kind;
  struct Case {
    std::string given;
    Kind kind;
    std::string path;  // for files and nodes
    bool exists;
  };
  const Case cases[] = {
      {"-", Kind::descriptor, "", false},
      {"/dev/stdout", Kind::descriptor, "", false},
      {"/dev/fd/1", Kind::descriptor, "", false},
      {"/proc/self/fd/1", Kind::descriptor, "", false},
      {folder.file("out.wav"), Kind::descriptor, "", false},
      {"/dev/null", Kind::node, "/dev/null", false},
      {folder.file("fifo.wav"), Kind::node, folder.file("fifo.wav"), false},
      {folder.file("new.wav"), Kind::file, folder.file("new.wav"), false},
      {folder.file("old.wav"), Kind::file, folder.file("old.wav"), true},
      {folder.file("link.wav"), Kind::file, folder.file("old.wav"), true},
      {folder.file("chain.wav"), Kind::file, folder.file("old.wav"), true},
      {folder.file("dangling.wav"), Kind::file, folder.file("nowhere.wav"), false},
  };
  for (const Case& c : cases) {
    const OutputTarget target = resolveOutput(c.given);
    EXPECT_EQ(target.kind, c.kind) << c.given;
    EXPECT_EQ(target.path, c.path) << c.given;
    EXPECT_EQ(target.exists, c.exists) << c.given;
    if (c.exists) {
      EXPECT_EQ(target.mode, 0640u) << c.given;
    }
  }
  for (const std::string& refused :
       {folder.path().string(), folder.file("loop.wav"), std::string("/dev/fd/987")}) {
    EXPECT_THROW(resolveOutput(refused), std::runtime_error) << refused;
  }
}

TEST(OutputSafety, TheSongIsNeverTheOutput) {
  TempFolder folder;
  writeFile(folder.file("song.vsong"), shortSongText);
  symlink("song.vsong", folder.file("alias.wav").c_str());
  link(folder.file("song.vsong").c_str(), folder.file("hard.wav").c_str());
  const std::string sameFolder = folder.path().string() + "/./song.vsong";
  for (const std::string& output :
       {folder.file("song.vsong"), folder.file("alias.wav"), folder.file("hard.wav"), sameFolder}) {
    // --format: the .vsong extension alone would be refused before the file is looked at.
    const Outcome r =
        runVorn({"render", folder.file("song.vsong"), "-o", output, "--format", "wav"});
    EXPECT_EQ(r.status, 1) << output;
    EXPECT_NE(r.err.find("is the song itself"), std::string::npos) << r.err;
  }
  EXPECT_EQ(readFile(folder.file("song.vsong")), shortSongText);
}

TEST(OutputSafety, ASymlinkIsWrittenThroughAndPermissionsStay) {
  TempFolder folder;
  const std::string reference = referenceRender(folder);
  // The set-id bits of the old file are not carried over; the permissions are.
  writeFile(folder.file("kept.wav"), "old");
  chmod(folder.file("kept.wav").c_str(), 06604);
  symlink("kept.wav", folder.file("link.wav").c_str());
  for (const bool unnamed : {true, false}) {
    RenderRequest request;
    request.song = folder.file("short.vsong");
    request.output = folder.file("link.wav");
    request.threads = "1";
    request.unnamedTemporary = unnamed;
    std::ostringstream out, err;
    ASSERT_EQ(runRender(request, out, err), 0) << err.str();
    EXPECT_TRUE(S_ISLNK(modeOf(folder.file("link.wav")))) << unnamed;
    EXPECT_EQ(modeOf(folder.file("kept.wav")) & 07777, 0604u) << unnamed;
    EXPECT_EQ(readFile(folder.file("kept.wav")), reference) << unnamed;
    std::remove(folder.file("kept.wav").c_str());
    writeFile(folder.file("kept.wav"), "old");
    chmod(folder.file("kept.wav").c_str(), 06604);
  }
  // A new file gets what a plain create gives: 0666 less the umask.
  const mode_t mask = umask(027);
  const Outcome r = runVorn(
      {"render", folder.file("short.vsong"), "-o", folder.file("new.wav"), "--threads", "1"});
  umask(mask);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(modeOf(folder.file("new.wav")) & 07777, 0640u);
}

TEST(OutputSafety, AFifoIsWrittenDirectly) {
  TempFolder folder;
  const std::string reference = referenceRender(folder);
  ASSERT_EQ(mkfifo(folder.file("fifo.wav").c_str(), 0600), 0);
  // The read end is open before the render starts, without blocking, so that a render that
  // wrongly replaced the FIFO cannot leave this test waiting for a writer.
  const int readEnd = open(folder.file("fifo.wav").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(readEnd, 0);
  std::atomic<bool> done{false};
  Outcome r{};
  std::thread render([&] {
    r = runVorn(
        {"render", folder.file("short.vsong"), "-o", folder.file("fifo.wav"), "--threads", "1"});
    done = true;
  });
  std::string received;
  for (bool finished = false; !finished;) {
    finished = done;  // read once more after the render has ended
    pollfd wait{readEnd, POLLIN, 0};
    poll(&wait, 1, 50);
    char buffer[65536];
    ssize_t n = 0;
    while ((n = read(readEnd, buffer, sizeof buffer)) > 0)
      received.append(buffer, static_cast<std::size_t>(n));
  }
  render.join();
  close(readEnd);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISFIFO(modeOf(folder.file("fifo.wav"))));
  // A FIFO cannot seek back to the header: the WAV says "to the end of the stream" and holds
  // the very samples of the file render.
  ASSERT_EQ(received.size(), reference.size());
  EXPECT_EQ(received.substr(0, 4), "RIFF");
  EXPECT_EQ(received.substr(4, 4), std::string(4, '\xFF'));
  EXPECT_EQ(received.substr(80), reference.substr(80));
  writeFile(folder.file("back.wav"), received);
  const AudioRead back = readAudioFile(folder.file("back.wav"));
  const AudioRead expected = readAudioFile(folder.file("ref.wav"));
  EXPECT_EQ(back.samples, expected.samples);
}

TEST(OutputSafety, AFullDeviceIsReportedInVornsWords) {
  // /dev/full takes the open and refuses every byte with ENOSPC: as a full disk would, but
  // without filling one.
  TempFolder folder;
  writeFile(folder.file("short.vsong"), shortSongText);
  const std::vector<std::string> commands[] = {
      {"render", folder.file("short.vsong"), "-o", "/dev/full", "--threads", "1"},
      {"render", folder.file("short.vsong"), "-o", "/dev/full", "--format", "flac"},
      {"wave", "--svg", "/dev/full"},
  };
  for (const std::vector<std::string>& command : commands) {
    const Outcome r = runVorn(command);
    EXPECT_EQ(r.status, 2) << command[0];
    EXPECT_EQ(r.err, "vorn: cannot write '/dev/full': No space left on device\n") << command[0];
    EXPECT_TRUE(S_ISCHR(modeOf("/dev/full")));
  }
}

TEST(OutputSafety, AWaveDrawingIsWrittenAsRendersAre) {
  TempFolder folder;
  writeFile(folder.file("song.vsong"), shortSongText);
  writeFile(folder.file("tune.svg"), std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14));
  std::filesystem::create_directory(folder.file("drawings"));
  writeFile(folder.file("old.svg"), "old drawing");
  chmod(folder.file("old.svg").c_str(), 0640);
  symlink("old.svg", folder.file("link.svg").c_str());
  struct Case {
    std::string given;
    int status;
    std::string kept;  // the path that must still hold what it held, or be a folder
  };
  const Case refused[] = {
      {folder.file("song.vsong"), 1, folder.file("song.vsong")},
      {folder.file("tune.svg"), 1, folder.file("tune.svg")},  // a MIDI file by its bytes
      {folder.file("drawings"), 2, folder.file("drawings")},
  };
  for (const Case& c : refused) {
    const std::string before =
        std::filesystem::is_directory(c.kept) ? std::string() : readFile(c.kept);
    const Outcome r = runVorn({"wave", "--svg", c.given});
    EXPECT_EQ(r.status, c.status) << c.given << ": " << r.err;
    EXPECT_TRUE(std::filesystem::exists(c.kept)) << c.given;
    if (!before.empty()) {
      EXPECT_EQ(readFile(c.kept), before) << c.given;
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder.file("drawings")));
  // Through the symlink into the old file, its permissions kept.
  const Outcome r = runVorn({"wave", "--svg", folder.file("link.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISLNK(modeOf(folder.file("link.svg"))));
  EXPECT_EQ(readFile(folder.file("old.svg")).rfind("<svg ", 0), 0u);
  EXPECT_EQ(modeOf(folder.file("old.svg")) & 07777, 0640u);
}

TEST(OutputSafety, ACharacterDeviceStaysADevice) {
  TempFolder folder;
  const std::string reference = referenceRender(folder);
  // A private copy of /dev/null (character device 1:3), so the test touches no system node.
  if (mknod(folder.file("null.wav").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "mknod needs root: " << std::strerror(errno);
  const Outcome r = runVorn(
      {"render", folder.file("short.vsong"), "-o", folder.file("null.wav"), "--threads", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISCHR(modeOf(folder.file("null.wav"))));
  std::vector<std::string> left = folder.entries();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"null.wav", "ref.wav", "short.vsong"}));
}

#ifdef VORN_BINARY
TEST(OutputSafety, StandardOutputCarriesTheAudioAndNothingElse) {
  TempFolder folder;
  const std::string reference = referenceRender(folder);
  const std::string vorn = std::string("'") + VORN_BINARY + "' render '" +
                           folder.file("short.vsong") + "' --threads 1 -o - ";
  // Into a file (seekable: a complete header) and through a pipe (a streaming header).
  ASSERT_EQ(shell(vorn + "> '" + folder.file("file.wav") + "' 2> '" + folder.file("e1") + "'"), 0);
  ASSERT_EQ(
      shell(vorn + "2> '" + folder.file("e2") + "' | cat > '" + folder.file("pipe.wav") + "'"), 0);
  EXPECT_EQ(readFile(folder.file("file.wav")), reference);
  EXPECT_EQ(readAudioFile(folder.file("pipe.wav")).samples,
            readAudioFile(folder.file("ref.wav")).samples);
  for (const char* err : {"e1", "e2"})
    EXPECT_EQ(readFile(folder.file(err)).rfind("wrote standard output\n", 0), 0u) << err;
}

TEST(OutputSafety, AFileSizeLimitEndsWithAnErrorAndKeepsTheOldFile) {
  TempFolder folder;
  writeFile(folder.file("short.vsong"), shortSongText);
  writeFile(folder.file("out.wav"), "the old file");
  const std::string command = "ulimit -f 64; '" + std::string(VORN_BINARY) + "' render '" +
                              folder.file("short.vsong") + "' -o '" + folder.file("out.wav") +
                              "' --threads 1 2> '" + folder.file("err.txt") + "'";
  EXPECT_EQ(shell(command), 2);  // an exit status, not SIGXFSZ
  EXPECT_EQ(readFile(folder.file("err.txt")),
            "vorn: cannot write '" + folder.file("out.wav") +
                "': the file size limit was reached (ulimit -f)\n");
  EXPECT_EQ(readFile(folder.file("out.wav")), "the old file");
  std::vector<std::string> left = folder.entries();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"err.txt", "out.wav", "short.vsong"}));
}

TEST(OutputSafety, AFailedDrawingKeepsTheOldFile) {
  TempFolder folder;
  writeFile(folder.file("wave.svg"), "the old drawing");
  // ulimit -f counts blocks of 512 bytes; the drawing is about 12 kB.
  const std::string command = "ulimit -f 4; '" + std::string(VORN_BINARY) + "' wave --svg '" +
                              folder.file("wave.svg") + "' 2> '" + folder.file("err.txt") + "'";
  EXPECT_EQ(shell(command), 2);
  EXPECT_EQ(readFile(folder.file("err.txt")),
            "vorn: cannot write '" + folder.file("wave.svg") +
                "': the file size limit was reached (ulimit -f)\n");
  EXPECT_EQ(readFile(folder.file("wave.svg")), "the old drawing");
  std::vector<std::string> left = folder.entries();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"err.txt", "wave.svg"}));
}

TEST(OutputSafety, AppendingToStandardOutputIsAStream) {
  TempFolder folder;
  writeFile(folder.file("short.vsong"), shortSongText);
  const std::string vorn = std::string("'") + VORN_BINARY + "' render '" +
                           folder.file("short.vsong") + "' --threads 1 -o - ";
  const std::string quiet = " 2> '" + folder.file("err.txt") + "'";
  ASSERT_EQ(shell(vorn + quiet + " | cat > '" + folder.file("pipe.wav") + "'"), 0);
  // One streaming WAV after what the file held, as a pipe would carry it.
  writeFile(folder.file("log.wav"), "before\n");
  ASSERT_EQ(shell(vorn + quiet + " >> '" + folder.file("log.wav") + "'"), 0);
  EXPECT_EQ(readFile(folder.file("log.wav")), "before\n" + readFile(folder.file("pipe.wav")));
  // Formats that must come back to their start are refused before a byte is written.
  struct Case {
    const char* format;
    const char* redirect;  // onto the file, or through a pipe
    const char* message;
  };
  const Case refused[] = {
      {"flac", ">>", "FLAC cannot be appended to a file (>>)"},
      {"mp3", ">>", "MP3 cannot be appended to a file (>>)"},
      {"aiff", ">>", "AIFF cannot be streamed to a pipe or appended to (>>)"},
      {"aiff", "| cat >", "AIFF cannot be streamed to a pipe or appended to (>>)"},
  };
  for (const Case& c : refused) {
    writeFile(folder.file("out"), "before\n");
    const std::string command =
        vorn + "--format " + c.format + quiet + " " + c.redirect + " '" + folder.file("out") + "'";
    shell(command);
    const std::string expected = std::string(c.redirect) == ">>" ? "before\n" : "";
    EXPECT_EQ(readFile(folder.file("out")), expected) << command;
    EXPECT_NE(readFile(folder.file("err.txt")).find(c.message), std::string::npos)
        << readFile(folder.file("err.txt"));
  }
}

// True once the process has an unnamed file open in folder ("/folder/#123 (deleted)").
bool writesUnnamedFileIn(pid_t pid, const std::string& folder) {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string link = std::filesystem::read_symlink(entry.path(), error).string();
    if (link.rfind(folder + "/#", 0) == 0) return true;
  }
  return false;
}

TEST(OutputSafety, ARenderKilledMidwayLeavesNothing) {
  TempFolder folder;
  const std::string output = folder.file("long.wav");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(VORN_BINARY, "vorn", "demo", "-o", output.c_str(), "--threads", "1",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The demo takes seconds; wait until its file is open (bounded: the render would end).
  bool open = false;
  for (int i = 0; i < 20000 && !open; ++i) {
    open = writesUnnamedFileIn(child, folder.path().string());
    if (!open) usleep(500);
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(open) << "the render never opened its file";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(folder.entries().empty());
}
#endif

}  // namespace
}  // namespace vorn
