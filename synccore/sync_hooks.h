#pragma once
// What the helper layer reports to the tasks that call it. The handler task
// (which carries out queued actions) and the own-files comparison implement
// these; a null pointer means no report is made.
#include <string>

// The handler task's hooks for the helper layer's own local changes and
// server folders.
class SyncHandlerHooks {
 public:
  // {"file_path", "isdir"} before a local file or folder is removed: the
  // handler has the file watcher disregard the path.
  virtual void onBeforeLocalChange(const std::string& json) = 0;
  // {"file_path", "isdir", "result", "size"} after a local removal: the
  // handler ends the disregard, drops the path's file rows and sends the notice.
  virtual void onAfterDelete(const std::string& json) = 0;
  // The server's answer for a folder created ("msg" "create") or found
  // ("msg" "exist"), "file"."path" the local path: the handler writes the
  // folder's file row and sends the notice.
  virtual void onAfterCreateServerDir(const std::string& json) = 0;

 protected:
  ~SyncHandlerHooks() = default;
};

// The own-files comparison's writer of tags: {"file_id", "file_path", "tag"}
// sets TAG on the file row with that id and path.
class TagJsonSink {
 public:
  virtual void applyTagJson(const std::string& json) = 0;

 protected:
  ~TagJsonSink() = default;
};
