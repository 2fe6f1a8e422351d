#pragma once
// The handler's hooks around the engine's own local changes and server
// folders. Each takes the JSON text that the file operation (or the server
// folder operation) writes about one item:
//   before: {"file_path"[, "isdir"]}         - the watcher disregards the path
//   created folder: {"file_path", "result"}  - watcher, file row, notice 8/9
//   deleted: {"file_path", "isdir", "result", "size"}
//                                            - watcher, file row, option row,
//                                              notice 16 to 19
//   server folder: the server's answer with "result", "msg" and
//                  "file"."path" the local path - file row, notice 12/13
// A text that does not parse or lacks a member the hook needs changes
// nothing (the before hook stays silent, the others log it). They run on the
// handler's thread and take no lock.
#include <cstdint>
#include <string>

void onBeforeLocalChange(const std::string& json);
void onAfterCreateDir(const std::string& json);
void onAfterDelete(const std::string& json);
void onAfterCreateServerDir(const std::string& json);

// The callback forms that the notifying file operations take: each runs its
// hook only when the context value is not zero (the handler passes itself).
void onBeforeLocalChangeCallback(const std::string& json, intptr_t context);
void onAfterCreateDirCallback(const std::string& json, intptr_t context);
void onAfterDeleteCallback(const std::string& json, intptr_t context);
void onAfterCreateServerDirCallback(const std::string& json, intptr_t context);

class SyncHandlerHooks;
// The hooks as the helper layer's report target (FileSyncUtil's server
// folder and deletion routines take it); null for a context of 0.
SyncHandlerHooks* fileOpHooksFor(intptr_t context);
