// orva-rdiff, the engine's command-line front end: each command on a small
// fixture, commands given by a prefix, standard output, the statistics line,
// and the exit codes of a missing file, bad syntax and a damaged stream.
#include <gtest/gtest.h>

#include "rsync_test_util.h"
#include "support/child_process.h"
#include "support/test_env.h"

namespace {

using orvatest::exists;
using orvatest::readFile;
using orvatest::writeFile;

class FrontEnd : public ::testing::Test {
 protected:
  struct Run {
    int rc;
    std::string output;  // standard output and error
  };
  // argv[0] is the binary in binDir; the given arguments follow in order.
  Run run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{orvatest::binDir() + "/orva-rdiff"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = dir / ("out." + std::to_string(runs++));
    orvatest::ChildProcess p(argv, {}, out, dir.path());
    const int rc = p.waitExit(60000);
    return {rc, p.output()};
  }
  orvatest::TempDir dir{"rdiff"};
  int runs = 0;
};

TEST_F(FrontEnd, SignatureDeltaAndPatchOnFiles) {
  const std::string basis = rsynctest::randomBytes(10000, 1);
  std::string fresh = basis;
  fresh.replace(4000, 10, "ten bytes!");
  writeFile(dir / "basis", basis);
  writeFile(dir / "new", fresh);

  Run r = run({"-b", "1000", "signature", "basis", "sig"});
  ASSERT_EQ(r.rc, 0) << r.output;
  EXPECT_EQ(r.output, "");
  // 10000 bytes at -b 1000 are 10 blocks; a 12-byte header plus 20 bytes per block gives 212
  // bytes.
  EXPECT_EQ(readFile(dir / "sig").size(), 12u + 10 * 20);
  r = run({"-b", "1000", "sig", "basis"});  // a prefix of the command; the signature to standard output
  ASSERT_EQ(r.rc, 0);
  EXPECT_TRUE(r.output == readFile(dir / "sig"));

  rsynctest::LogDir logs;
  // "d" is a prefix of delta. The edit at byte 4000 spoils block 4 alone, so one 1000-byte literal
  // sits between a copy of blocks 0–3 and one of blocks 5–9: two copies, 9000 bytes.
  r = run({"--statistics", "d", "sig", "new", "delta"});
  ASSERT_EQ(r.rc, 0) << r.output;
  const std::string stats =
      "librsync: delta statistics: literal[1 cmds, 1000 bytes, 3 cmdbytes] "
      "copy[2 cmds, 9000 bytes, 0 false, 9 cmdbytes] signature[10 blocks, 1000 bytes per block]\n";
  EXPECT_EQ(r.output, stats);
  EXPECT_EQ(logs.log(), stats);  // the engine's log, in the user's log folder
  EXPECT_FALSE(exists(dir / "rdiff.log")) << "never in the current folder";
  r = run({"patch", "basis", "delta", "rebuilt"});
  ASSERT_EQ(r.rc, 0) << r.output;
  EXPECT_TRUE(readFile(dir / "rebuilt") == fresh);
}

// Exit codes are the engine's result codes: 100 for a file that cannot be opened, 101 for bad
// syntax, 104 for a bad magic, 108 for block length 0.
TEST_F(FrontEnd, ExitCodes) {
  writeFile(dir / "basis", "basis bytes");
  writeFile(dir / "bad_delta", std::string("\x72\x73\x01\x36\x00", 5));
  const struct {
    std::vector<std::string> args;
    int rc;
    const char* told;
  } cases[] = {
      {{"signature", "missing", "sig"}, 100, "Error opening \"missing\" for read: No such file or directory"},
      {{"patch", "basis", "missing", "out"}, 100, "Error opening \"missing\" for read"},
      {{"signature", "basis", "no/such/folder/sig"}, 100, "Error opening \"no/such/folder/sig\" for write"},
      {{"patch", "basis", "bad_delta", "out"}, 104, "got magic number 0x72730136"},
      {{"-b", "0", "signature", "basis", "sig"}, 108, "unreasonable block_len 0 in signature"},
      {{}, 101, "a command is needed"},
      {{"frobnicate", "basis"}, 101, "unknown command frobnicate"},
      {{"--bogus", "signature", "basis"}, 101, "--bogus"},
      {{"-b", "many", "signature", "basis"}, 101, "-b"},
      {{"signature", "basis", "sig", "extra"}, 101, "signature takes at most"},
      {{"delta"}, 101, "delta takes a signature file"},
      {{"patch", "a", "b", "c", "d"}, 101, "patch takes a basis file"},
  };
  // Each case checks both the exit code and that its message appears in the combined output,
  // traced with the command line.
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Run r = run(c.args);
    EXPECT_EQ(r.rc, c.rc) << r.output;
    EXPECT_NE(r.output.find(c.told), std::string::npos) << r.output;
  }
  // None of the failing runs left the patch target or the signature file behind, including the -b
  // 0 run aimed at sig.
  EXPECT_FALSE(exists(dir / "out"));
  EXPECT_FALSE(exists(dir / "sig"));
}

}  // namespace
