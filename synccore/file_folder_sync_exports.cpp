// The sync engine's exports of libOV_SyncCore.so, resolved by name.
#include "synccore/engine_runtime.h"
#include "synccore/imp_file_folder_sync.h"

#define ORVA_EXPORT extern "C" __attribute__((visibility("default")))

// The process's one engine, made on first use.
ORVA_EXPORT IFileFolderSync* createIFileFolderSync() { return ImpFileFolderSync::getInstance(); }

// Destroys the engine; its threads are not stopped (the client stops first).
ORVA_EXPORT void releaseIFileFolderSync() { ImpFileFolderSync::releaseInstance(); }

// For test programs that load the library by name: replaces the engine's
// clock and sleeps (null restores the real ones).
ORVA_EXPORT void orva_synccore_set_clock_for_test(engine_runtime::NowSecondsFn now,
                                                  engine_runtime::SleepMsFn sleep) {
  engine_runtime::setClockForTest(now, sleep);
}
