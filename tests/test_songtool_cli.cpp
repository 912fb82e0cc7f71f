// The songtool command line as a user meets it, run as a process: help, --version, usage errors
// with exit status 2 and a short usage on standard error, kinds [KIND], inputs told by content
// and file errors that carry the system's reason.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class SongtoolCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("songtool_cli_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Runs songtool with `args` (already quoted for the shell) in the test's directory.
  Outcome run(const std::string& args) { return runShell(songtool() + " " + args); }
  static std::string songtool() { return "'" + std::string(CORV_BIN_DIR) + "/songtool'"; }

  // Runs a shell command line in the test's directory, keeping its output.
  Outcome runShell(const std::string& line) {
    const std::string cmd = "cd '" + dir_.string() + "' && { " + line + "; } >out.txt 2>err.txt";
    const int raw = std::system(cmd.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir_ / "out.txt");
    r.err = slurp(dir_ / "err.txt");
    return r;
  }

  fs::path write(const std::string& name, const std::string& content) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  fs::path dir_;
};

const std::string kMinimal = std::string(CORV_SOURCE_DIR) + "/songs/examples/minimal.yaml";

TEST_F(SongtoolCli, HelpVersionAndUsageErrors) {
  struct Case {
    const char* args;
    int status;
    const char* out;  // expected within standard output ("" : nothing printed)
    const char* err;  // expected within standard error ("" : nothing printed)
  };
  const Case cases[] = {
      {"", 0, "Subcommands:", ""},
      {"help", 0, "Subcommands:", ""},
      {"help compile", 0, "--Werror", ""},
      {"help dump", 0, "--per-track", ""},
      {"compile --help", 0, "--format", ""},
      {"--version", 0, "songtool ", ""},
      {"frob", 2, "", "songtool: unknown command 'frob'"},
      {"dupm x", 2, "", "unknown command 'dupm' (did you mean 'dump'?)\nusage: songtool COMMAND"},
      {"help frob", 2, "", "songtool: unknown command 'frob'"},
      // A mistake within a command shows that command's usage.
      {"compile", 2, "", "song is required\nusage: songtool compile SONG -o OUTPUT [OPTIONS]"},
      {"compile x.yaml -o y --format exe", 2, "", "usage: songtool compile SONG"},
      {"render x --format f32 -o y --blocks 0", 2, "", "usage: songtool render INPUT -o OUTPUT"},
      {"render x -o y.wav --tail -1", 2, "", "--tail: must be 0 seconds or more\nusage:"},
      {"render x -o y.ogg", 2, "",
       "render cannot tell the format from the name y.ogg: give --format wav or --format f32"},
      {"render x -o -", 2, "", "render cannot tell the format from -o -"},
      {"render x -o y.wav --dry", 2, "", "--dry requires --solo"},
      {"play", 2, "", "usage: songtool play INPUT [OPTIONS]"},
      {"--frob", 2, "", "usage: songtool COMMAND"},
      {"kinds Filtre", 2, "", "songtool: unknown kind 'Filtre' (did you mean 'Filter'?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.out == '\0') {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    if (*c.err == '\0') {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST_F(SongtoolCli, KindsListsOneKindOrAll) {
  const Outcome all = run("kinds");
  ASSERT_EQ(all.status, 0);
  const Outcome filter = run("kinds Filter");
  ASSERT_EQ(filter.status, 0) << filter.err;
  EXPECT_EQ(filter.out.rfind("Filter (516): ", 0), 0u) << filter.out;
  EXPECT_NE(filter.out.find("cutoff"), std::string::npos);
  EXPECT_EQ(filter.out.find("Oscillator"), std::string::npos) << "only the kind asked for";
  EXPECT_NE(all.out.find(filter.out), std::string::npos);
}

TEST_F(SongtoolCli, InputsAreToldByTheirContent) {
  ASSERT_EQ(run("compile '" + kMinimal + "' -o song.bin").status, 0);
  fs::copy_file(kMinimal, dir_ / "song.txt");
  fs::copy_file(dir_ / "song.bin", dir_ / "stream.yaml");
  write("empty.yaml", "");
  write("blank.yaml", "# nothing yet\n\n");
  write("noise.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
  write("garbage.yaml", "song: \x01\x1b[2J");
  struct Case {
    const char* args;
    int status;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"info song.txt", 0, "tracks: 3\n", ""},          // a song without the extension
      {"info stream.yaml", 0, "815 stream bytes", ""},  // a stream with a song's extension
      {"dump song.txt", 0, "order: [p0, p1, p1]", ""},  // a song is compiled, then dumped
      {"compile stream.yaml -o x.bin", 1, "", "stream.yaml:1:1: this is a stream, not a YAML song"},
      {"info noise.wav", 1, "", "noise.wav:1:1: this is a WAV file, not a song"},
      {"dump empty.yaml", 1, "", "empty.yaml:1:1: the file is empty"},
      {"compile empty.yaml -o x.bin", 1, "", "empty.yaml:1:1: the file is empty"},
      {"compile blank.yaml -o x.bin", 1, "",
       "blank.yaml:1:1: the song file holds no YAML document"},
      {"info missing.yaml", 1, "", "songtool: cannot open missing.yaml: No such file or directory"},
      {"info .", 1, "", "songtool: cannot read .: Is a directory"},
      {"compile song.txt -o no_dir/x.bin", 1, "",
       "songtool: cannot write no_dir/x.bin: No such file or directory"},
      {"render song.txt --format wav --blocks 1 -o no_dir/x.wav", 1, "",
       "cannot write no_dir/x.wav: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    if (*c.err == '\0') {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // A binary file named as a song: its bytes reach the message escaped.
  const Outcome garbage = run("compile garbage.yaml -o x.bin");
  EXPECT_EQ(garbage.status, 1);
  for (char c : garbage.err) EXPECT_FALSE(c != '\n' && static_cast<unsigned char>(c) < 0x20);
}

// No command writes over its input, under any name, or writes two outputs into one file; a path
// that cannot be written is refused before any work, and a failed command leaves no new file.
TEST_F(SongtoolCli, NoOutputReplacesTheInputAndAFailureLeavesNoNewFile) {
  fs::copy_file(kMinimal, dir_ / "song.yaml");
  fs::create_symlink("song.yaml", dir_ / "link.yaml");
  fs::create_hard_link(dir_ / "song.yaml", dir_ / "hard.yaml");
  write("plain.txt", "not a directory");
  fs::create_directories(dir_ / "stems");
  const std::string song = slurp(dir_ / "song.yaml");
  const std::string render = "render song.yaml --blocks 2 ";
  struct Case {
    std::string args;
    const char* err;
  };
  const Case cases[] = {
      {"compile song.yaml -o song.yaml", "cannot write song.yaml (-o): it is the input song.yaml,"},
      {"compile song.yaml -o link.yaml", "it is the input song.yaml under another name"},
      {"compile song.yaml -o hard.yaml", "it is the input song.yaml under another name"},
      {"compile link.yaml -o song.yaml", "it is the input link.yaml under another name"},
      {"compile - -o hard.yaml < song.yaml", "it is the input (standard input)"},
      {"compile song.yaml --format cpp -o link.yaml", "it is the input"},
      {render + "--format wav -o song.yaml", "cannot write song.yaml (-o): it is the input"},
      {render + "-o out.wav --png hard.yaml", "cannot write hard.yaml (--png): it is the input"},
      {render + "-o out.wav --png out.wav", "(--png): -o already writes it"},
      {render + "-o out.wav --png missing/x.png", "cannot write missing/x.png: No such file"},
      {render + "-o out.wav --png plain.txt/x.png",
       "cannot write plain.txt/x.png: Not a directory"},
      {render + "-o out.wav --stems new --png missing/x.png", "cannot write missing/x.png"},
      {render + "-o stems/output.wav --stems stems", "cannot write stems/output.wav (--stems)"},
      {render + "-o out.wav --stems plain.txt", "cannot create the stem directory plain.txt"},
  };
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (n != "out.txt" && n != "err.txt") names.push_back(e.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir_ / "song.yaml"), song);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.yaml"));
    EXPECT_EQ(listing(), before) << "no new file, and no temporary one left";
  }
}

// An output that fails only when written (here: past the file size limit, after the render)
// takes the others with it: the render, the stems and the directory made for them.
TEST_F(SongtoolCli, AWriteThatFailsAfterTheRenderLeavesNoOtherOutput) {
  const Outcome r = runShell("trap '' XFSZ && ulimit -f 20 && " + songtool() + " render '" +
                             kMinimal + "' --blocks 2 -o small.f32 --stems stems --png large.png");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("cannot write large.png: File too large"), std::string::npos) << r.err;
  for (const char* name : {"small.f32", "large.png", "stems"})
    EXPECT_FALSE(fs::exists(dir_ / name));
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir_))
    entries += e.path().filename() != "out.txt" && e.path().filename() != "err.txt";
  EXPECT_EQ(entries, 0u) << "no temporary file left";
}

// Ctrl-C while rendering stops the command as a failure would: status 130 and no output, though
// every one was opened (the stem directory made) before the render began.
TEST_F(SongtoolCli, AnInterruptedRenderLeavesNoOutput) {
  const std::string carried = std::string(CORV_SOURCE_DIR) + "/songs/corvalune.yaml";
  const Outcome r = runShell(
      songtool() + " render '" + carried +
      "' -o song.wav --png song.png --stems stems 2>render.txt & " +
      "pid=$!; for i in $(seq 200); do [ -d stems ] && break; sleep 0.05; done; sleep 0.3; " +
      "kill -INT $pid; wait $pid; echo $?");
  EXPECT_EQ(r.out, "130\n") << slurp(dir_ / "render.txt");
  EXPECT_NE(slurp(dir_ / "render.txt").find("stopped"), std::string::npos);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"err.txt", "out.txt", "render.txt"}));
}

// The render on standard output takes it whole: the JSON report goes to standard error instead of
// the text report, and the piped WAV is byte for byte the one written to a file.
TEST_F(SongtoolCli, RenderToStandardOutputWithJsonKeepsTheWavIntact) {
  const std::string args = "render '" + kMinimal + "' --blocks 20 --format wav --json";
  const Outcome piped = run(args + " -o -");
  ASSERT_EQ(piped.status, 0) << piped.err;
  ASSERT_EQ(run(args + " -o file.wav").status, 0);
  EXPECT_EQ(piped.out.size(), 44u + 20u * 600u);
  EXPECT_TRUE(piped.out == slurp(dir_ / "file.wav")) << "the piped WAV differs from the file";
  EXPECT_EQ(piped.err.rfind("{\"frames\": 3000, ", 0), 0u) << piped.err;
  EXPECT_EQ(piped.err.find("levels of"), std::string::npos) << piped.err;
  // Written to a file, the JSON goes to standard output as before.
  const Outcome file = run(args + " -o file.wav");
  EXPECT_EQ(file.out.rfind("{\"frames\": 3000, ", 0), 0u) << file.out;
  EXPECT_NE(file.err.find("levels of"), std::string::npos) << file.err;
}

TEST_F(SongtoolCli, WerrorTurnsWarningsIntoErrors) {
  std::string text = slurp(kMinimal);
  text.replace(text.find("controls: [3]"), 13, "controls: [4]");
  write("warn.yaml", text);
  const Outcome lenient = run("compile warn.yaml -o a.bin");
  EXPECT_EQ(lenient.status, 0);
  EXPECT_NE(lenient.err.find("warning: automation of Filter.cutoff uses key 3"), std::string::npos)
      << lenient.err;
  const Outcome strict = run("compile --Werror warn.yaml -o b.bin");
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.err.find("[--Werror]"), std::string::npos) << strict.err;
  EXPECT_FALSE(fs::exists(dir_ / "b.bin"));
}

}  // namespace
