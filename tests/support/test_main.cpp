#include <gtest/gtest.h>

namespace orvatest {
void setUpProcessEnvironment();
void tearDownProcessEnvironment();
}

namespace {

// The test's own folders and current directory are in place before any
// other object of the program is made: a library linked into the test makes
// its load-time objects (log files in "log" under the current directory
// among them) as it would when the client loads it.
struct ProcessEnvironment {
  ProcessEnvironment() { orvatest::setUpProcessEnvironment(); }
};
__attribute__((init_priority(101))) ProcessEnvironment processEnvironment;

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  orvatest::tearDownProcessEnvironment();
  return rc;
}
