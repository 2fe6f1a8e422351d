// libOV_Watch.so as the client uses it: loaded by name, started, stopped,
// unloaded and loaded again.
#include "include/i_file_monitor.h"
#include "include/i_ignore.h"
#include "watch_fixture.h"

namespace {

class WatchLibraryTest : public watchtest::WatchFixture {};

TEST_F(WatchLibraryTest, StopUnloadAndReloadWithoutACrash) {
  orvatest::writeFile(programDir() + "/orva.ini", "[ignore]\nprefix=~\nsuffix=tmp\nsize=1000\n");
  // The second round checks that the library loads and works again after close.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    platform::DynamicLibrary lib;
    ASSERT_TRUE(lib.openPath(orvatest::binDir() + "/libOV_Watch.so")) << lib.lastError();
    auto create = lib.function<CreateFileMonitorFn>("create_file_monitor");
    auto destroy = lib.function<DelFileMonitorFn>("del_file_monitor");
    auto createIgnore = lib.function<CreateIgnoreFn>("create_ignore");
    auto delIgnore = lib.function<DelIgnoreFn>("del_ignore");
    // All four entry points must be found before any of them is called.
    ASSERT_TRUE(create && destroy && createIgnore && delIgnore);

    // "~" is the prefix in the ini written above, so this name is ignored and "plain.txt" is not.
    IIgnore* ignore = createIgnore(mine("~lock"));
    ASSERT_NE(ignore, nullptr);
    EXPECT_TRUE(ignore->isIgnore());
    ignore->setPath(mine("plain.txt"));
    EXPECT_FALSE(ignore->isIgnore());
    delIgnore(&ignore);

    IFileMonitor* monitor = create();
    ASSERT_NE(monitor, nullptr);
    monitor->setUserManager(&users_);
    monitor->setLocalStore(store_);
    ASSERT_TRUE(monitor->start());
    const std::string f = mine("round" + std::to_string(round) + ".txt");
    orvatest::writeFile(f, "x");
    EXPECT_TRUE(waitUntil([&] { return hasEventFor(f); })) << f;
    // Stop, destroy, then close: the library is unloaded only after the monitor it made has
    // stopped and been deleted.
    EXPECT_TRUE(monitor->stop());
    destroy(&monitor);
    lib.close();
  }
}

}  // namespace
