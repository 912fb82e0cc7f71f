// The one error type of loading, compiling and file output: how a Status reads for each kind of
// position, Result and catchStatus at a boundary, and the songtool commands that report through
// them (one line each, naming the file and the place).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/base/status.h"
#include "engine/song/stream_codec.h"
#include "engine/song/stream_error.h"
#include "tools/songtool/commands.h"
#include "tools/songtool/song_compiler.h"

namespace corv {
namespace {

namespace fs = std::filesystem;

// Each case pairs a failed Status with the exact text toString gives for it. A stream position
// adds " at byte offset N" after the message. A text position puts "file:line:column: " before it,
// with column 1 when only a line is given and just "file: " when there is neither. An io status
// with no position is its message alone, and prefixed text goes ahead of the whole message.
TEST(Status, ReadsWithItsPosition) {
  struct Case {
    Status status;
    const char* text;
  };
  const Case cases[] = {
      {Status::invalid("trackCount 0 is outside 1..32", Position::inStream(2)),
       "trackCount 0 is outside 1..32 at byte offset 2"},
      {Status::invalid("cut", Position::inStream(0)), "cut at byte offset 0"},
      {Status::invalid("unknown key 'x'", Position::inText("a.yaml", 3, 7)),
       "a.yaml:3:7: unknown key 'x'"},
      {Status::invalid("no column", Position::inText("a.yaml", 3)), "a.yaml:3:1: no column"},
      {Status::invalid("the song file is empty", Position::inText("a.yaml")),
       "a.yaml: the song file is empty"},
      {Status::io("cannot open x: No such file or directory"),
       "cannot open x: No such file or directory"},
      {Status::invalid("noteColumns 9 exceeds 8", Position::inStream(9)).prefixed("track 1: "),
       "track 1: noteColumns 9 exceeds 8 at byte offset 9"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.status.ok());
    EXPECT_EQ(c.status.toString(), c.text);
  }
  // Prefixing a default, ok Status must not turn it into an error.
  EXPECT_TRUE(Status().ok());
  EXPECT_TRUE(Status().prefixed("track 1: ").ok());
  // The code set by each factory survives prefixed, which changes only the message.
  EXPECT_EQ(Status::badFormat("f").code(), StatusCode::BadFormat);
  EXPECT_EQ(Status::outOfMemory("m").code(), StatusCode::OutOfMemory);
  EXPECT_EQ(Status::badFormat("f").prefixed("track 0: ").code(), StatusCode::BadFormat);
}

TEST(Status, CatchStatusTurnsAThrownErrorIntoAResult) {
  // The decoder's readers throw; decodeSong, its layer's entry point, returns the error.
  const std::vector<uint8_t> shortStream = {4, 4};
  // Two bytes run out before trackCount can be read, so the decoder's throw comes back as
  // InvalidData at offset 2, the length of the input.
  const auto failed = decodeSong(shortStream);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.status().code(), StatusCode::InvalidData);
  EXPECT_EQ(failed.status().message(), "stream ends inside trackCount");
  EXPECT_EQ(failed.status().position().byteOffset, 2);

  // On success catchStatus gives a Result that holds the callable's return value.
  auto value = catchStatus([] { return 7; });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 7);

  // A StreamError built with true as its third argument becomes BadFormat, and its offset 5
  // becomes the stream position in the text.
  const Status thrown = catchStatus([] { throw StreamError("bad", 5, true); });
  EXPECT_EQ(thrown.code(), StatusCode::BadFormat);
  EXPECT_EQ(thrown.toString(), "bad at byte offset 5");
  // A void callable that returns normally gives an ok Status.
  EXPECT_TRUE(catchStatus([] {}).ok());
}

// Runs each test in a directory named after the process id and removes it afterwards; write stores
// raw bytes under a name there and returns the full path.
class CommandErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid in the name keeps test processes that run at the same time from sharing a directory.
    dir_ = fs::temp_directory_path() / ("corv_status_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  fs::path dir_;
};

TEST_F(CommandErrors, DumpAndInfoNameTheFileAndTheByteOffset) {
  // The expected line starts with the full path, then the stream error with its byte offset, and
  // ends with a single newline.
  const std::string bad = write("bad.bin", {1, 4, 0, 1, 0}).string();  // no tracks
  const std::string expected = bad +
                               ": not a valid stream: trackCount 0 is outside 1..32 at byte "
                               "offset 2\n";
  std::ostringstream out, err;
  EXPECT_EQ(songtool::dumpCommand(bad, out, err), EXIT_FAILURE);
  EXPECT_EQ(err.str(), expected);
  // Clearing err means the second command's output is compared on its own, not after the first's.
  err.str("");
  EXPECT_EQ(songtool::infoCommand(bad, out, err), EXIT_FAILURE);
  EXPECT_EQ(err.str(), expected);
  EXPECT_EQ(out.str(), "");
}

TEST_F(CommandErrors, UnreadableInputAndUnwritableOutputSayWhy) {
  // The file is never created, so opening it fails with the system's reason after the path.
  const std::string missing = (dir_ / "missing.bin").string();
  std::ostringstream out, err;
  EXPECT_EQ(songtool::dumpCommand(missing, out, err), EXIT_FAILURE);
  EXPECT_EQ(err.str(), "songtool: cannot open " + missing + ": No such file or directory\n");

  const std::string song = std::string(CORV_SOURCE_DIR) + "/songs/examples/minimal.yaml";
  // The parent directory "no_dir" does not exist, so the compiled output cannot be written.
  const std::string unwritable = (dir_ / "no_dir" / "x.bin").string();
  err.str("");
  EXPECT_EQ(songtool::compileCommand(song, unwritable, songtool::CompileFormat::Binary, err),
            EXIT_FAILURE);
  // rfind at position 0 is a starts-with test, because the system's reason that follows the prefix
  // is not compared.
  EXPECT_EQ(err.str().rfind("songtool: cannot write " + unwritable + ": ", 0), 0u) << err.str();
  // A failed write must not leave a partial output file behind.
  EXPECT_FALSE(fs::exists(unwritable));
}

}  // namespace
}  // namespace corv
