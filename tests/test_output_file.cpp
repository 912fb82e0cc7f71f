// Output paths: what replaces, what is written in place, what is refused, that every error
// carries the system's reason and that an output never committed leaves nothing; which names are
// one file. Inputs: "-" is standard input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "io/file_identity.h"
#include "io/input_file.h"
#include "io/output_file.h"

namespace corv::io {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corv_out_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::span<const uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
  }
  // Files in `d` other than the ones named: a temporary file left behind shows up here.
  static size_t entries(const fs::path& d) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(d), fs::directory_iterator{}));
  }

  fs::path dir_;
};

TEST_F(OutputFile, RegularFileIsReplacedWholeAndKeepsItsPermissions) {
  const fs::path p = dir_ / "out.bin";
  { std::ofstream(p) << "an older and longer content"; }
  ::chmod(p.c_str(), 0640);
  const Status written = writeOutputFile(p, {bytes("head|"), bytes("tail")});
  ASSERT_TRUE(written.ok()) << written.toString();
  EXPECT_EQ(contents(p), "head|tail");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(dir_), 2u) << "no temporary file may remain";
}

// Links to an existing file, to a name not there yet, and a chain of two, relative and absolute:
// the final target gets the content and every link stays a link.
TEST_F(OutputFile, SymlinkIsWrittenThroughAndStaysALink) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link name -> target text
    std::string finalTarget;                                 // relative to dir_
    bool targetExists;
  };
  const std::string abs = (dir_ / "sub" / "abs.bin").string();
  const std::vector<Case> cases = {
      {"relative to an existing file", {{"l1", "sub/t1.bin"}}, "sub/t1.bin", true},
      {"dangling", {{"l2", "sub/new.bin"}}, "sub/new.bin", false},
      {"chain, absolute at the end", {{"l3", "l3b"}, {"l3b", abs}}, "sub/abs.bin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.targetExists) std::ofstream(dir_ / c.finalTarget) << "old";
    for (const auto& [link, target] : c.links) fs::create_symlink(target, dir_ / link);
    const fs::path first = dir_ / c.links.front().first;
    const Status written = writeOutputFile(first, {bytes("new content")});
    ASSERT_TRUE(written.ok()) << written.toString();
    EXPECT_EQ(contents(dir_ / c.finalTarget), "new content");
    for (const auto& [link, target] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir_ / link));
      EXPECT_EQ(fs::read_symlink(dir_ / link).string(), target);
    }
  }
  // Only the targets and the links: no temporary file in either directory.
  EXPECT_EQ(entries(dir_), 5u);
  EXPECT_EQ(entries(dir_ / "sub"), 3u);
}

// Opened (its temporary file made), even written, but never committed: the previous file stays
// and no new file is left, for a file that exists and for a new name.
TEST_F(OutputFile, AnOutputNotCommittedLeavesNothingBehind) {
  const fs::path old = dir_ / "old.bin";
  { std::ofstream(old) << "previous"; }
  for (const fs::path& p : {old, dir_ / "new.bin"}) {
    for (const bool written : {false, true}) {
      {
        io::OutputFile out;
        const Status opened = out.open(p);
        ASSERT_TRUE(opened.ok()) << opened.toString();
        EXPECT_EQ(entries(dir_), 3u) << "the temporary file is made when the output is opened";
        if (written) {
          const Status wrote = out.write({bytes("new")});
          ASSERT_TRUE(wrote.ok()) << wrote.toString();
        }
      }
      EXPECT_EQ(entries(dir_), 2u) << p << (written ? " written" : " opened");
      EXPECT_EQ(contents(old), "previous");
      EXPECT_FALSE(fs::exists(dir_ / "new.bin"));
    }
  }
}

// A file and its other names are one file; a name not there yet is the name it will have.
TEST_F(OutputFile, IdentitySeesThroughLinksAndSpellings) {
  { std::ofstream(dir_ / "a.bin") << "a"; }
  { std::ofstream(dir_ / "b.bin") << "b"; }
  fs::create_symlink("a.bin", dir_ / "soft");
  fs::create_hard_link(dir_ / "a.bin", dir_ / "hard");
  fs::create_symlink("sub/new.bin", dir_ / "dangling");
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::string d = dir_.string() + "/";
  const Case cases[] = {
      {d + "a.bin", d + "soft", true},
      {d + "a.bin", d + "hard", true},
      {d + "soft", d + "sub/../hard", true},
      {d + "a.bin", d + "b.bin", false},
      {d + "dangling", d + "sub/new.bin", true},
      {d + "sub/./new.bin", d + "sub/new.bin", true},
      {d + "sub/new.bin", d + "sub/other.bin", false},
  };
  for (const Case& c : cases) {
    const FileIdentity a = fileIdentity(c.a, Dash::StandardOutput);
    const FileIdentity b = fileIdentity(c.b, Dash::StandardOutput);
    EXPECT_TRUE(a.known() && b.known()) << c.a << " " << c.b;
    EXPECT_EQ(a == b, c.same) << c.a << " " << c.b;
  }
}

TEST_F(OutputFile, DevNullStaysADevice) {
  const Status written = writeOutputFile("/dev/null", {bytes("discarded")});
  ASSERT_TRUE(written.ok()) << written.toString();
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(OutputFile, FifoReaderReceivesEverythingInOrder) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Larger than a pipe's buffer, so the writer must wait for the reader and resume short writes.
  std::string payload(1 << 20, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 251);
  std::string received;
  std::thread reader([&] { received = contents(fifo); });
  const Status written =
      writeOutputFile(fifo, {bytes(payload.substr(0, 1000)), bytes(payload.substr(1000))});
  reader.join();
  ASSERT_TRUE(written.ok()) << written.toString();
  EXPECT_TRUE(received == payload) << "received " << received.size() << " bytes";
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

TEST_F(OutputFile, ErrorsNameThePathAndTheReason) {
  struct Case {
    fs::path path;
    std::string reason;
  };
  fs::create_symlink("loop", dir_ / "loop");
  const std::vector<Case> cases = {
      {dir_ / "missing" / "out.bin", "No such file or directory"},
      {dir_ / "sub", "Is a directory"},
      {dir_ / "loop", "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    const Status written = writeOutputFile(c.path, {bytes("x")});
    EXPECT_EQ(written.code(), StatusCode::Io);
    EXPECT_THAT(written.toString(), HasSubstr(c.path.string()));
    EXPECT_THAT(written.toString(), HasSubstr(c.reason));
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "sub"));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// A failed write leaves the previous content and no temporary file (here: the file size limit).
TEST_F(OutputFile, FailedWriteKeepsThePreviousFile) {
  const fs::path p = dir_ / "keep.bin";
  { std::ofstream(p) << "previous"; }
  auto writeTooMuch = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const Status written = writeOutputFile(p, {bytes(std::string(100000, 'x'))});
    const bool kept = contents(p) == "previous" && entries(dir_) == 2;
    std::_Exit(
        !written.ok() && kept && written.message().find("File too large") != std::string::npos ? 0
                                                                                               : 1);
  };
  EXPECT_EXIT(writeTooMuch(), ::testing::ExitedWithCode(0), "");
}

// "-" and "/dev/stdout" for output, "-" for input: run in a child whose standard streams are the
// test's pipes.
TEST(StandardStreams, DashWritesStandardOutputAndReadsStandardInput) {
  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(toChild[0], STDIN_FILENO);
    ::dup2(fromChild[1], STDOUT_FILENO);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    const auto in = readFileBytes("-");
    if (!in) std::_Exit(2);
    const std::string reply = "got " + std::string(in->begin(), in->end());
    const std::span<const uint8_t> r(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    // "/dev/stdout" is a link (through /proc) to the pipe: written in place as well.
    const std::string more = "|again";
    const std::span<const uint8_t> m(reinterpret_cast<const uint8_t*>(more.data()), more.size());
    if (!writeOutputFile("-", {r}).ok()) std::_Exit(3);
    std::_Exit(writeOutputFile("/dev/stdout", {m}).ok() ? 0 : 4);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  const std::string sent = "stream bytes";
  ASSERT_EQ(::write(toChild[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  ::close(toChild[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fromChild[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  ::close(fromChild[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(out, "got stream bytes|again");
  EXPECT_FALSE(fs::exists("-"));
}

}  // namespace
}  // namespace corv::io
