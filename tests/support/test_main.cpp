/*
 * Runs all tests inside the isolated root, removes the root afterwards and returns the tests'
 * result.
 */
#include <gtest/gtest.h>

namespace orvatest {
void setUpProcessEnvironment();
void tearDownProcessEnvironment();
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  orvatest::setUpProcessEnvironment();
  const int rc = RUN_ALL_TESTS();
  orvatest::tearDownProcessEnvironment();
  return rc;
}
