// The handler task's executors of the server and local sides: each runs on
// the handler's copy of the action, with the task as the context of the
// hooked file operations and the server folder operations.
#include "synccore/sync_executors.h"
#include "synccore/sync_handler_task.h"

namespace {

template <bool (SyncExecutors::*Run)(SyncAction&)>
bool runExecutor(SyncHandlerTask* task, const SyncAction& action) {
  SyncAction copy = action;
  SyncExecutors executors(reinterpret_cast<intptr_t>(task));
  return (executors.*Run)(copy);
}

}  // namespace

bool SyncHandlerTask::addServer(const SyncAction& a) { return runExecutor<&SyncExecutors::addServer>(this, a); }
bool SyncHandlerTask::addLocal(const SyncAction& a) { return runExecutor<&SyncExecutors::addLocal>(this, a); }
bool SyncHandlerTask::modifyServer(const SyncAction& a) { return runExecutor<&SyncExecutors::modifyServer>(this, a); }
bool SyncHandlerTask::modifyLocal(const SyncAction& a) { return runExecutor<&SyncExecutors::modifyLocal>(this, a); }
bool SyncHandlerTask::deleteServer(const SyncAction& a) { return runExecutor<&SyncExecutors::deleteServer>(this, a); }
bool SyncHandlerTask::deleteLocal(const SyncAction& a) { return runExecutor<&SyncExecutors::deleteLocal>(this, a); }
bool SyncHandlerTask::renameServer(const SyncAction& a) { return runExecutor<&SyncExecutors::renameServer>(this, a); }
bool SyncHandlerTask::renameLocal(const SyncAction& a) { return runExecutor<&SyncExecutors::renameLocal>(this, a); }
