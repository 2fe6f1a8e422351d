#pragma once
// Change recording: one local change merged with the event row still pending
// for its path and written as a row of ov_cm_event; a rename of a file the
// file table holds moves that row at once.
#include <string>

class ILocalStore;

// One change: the full path (for a rename the old path, ">" and the new
// path), the action word and the store to record it in.
struct ChangeEvent {
  ChangeEvent(const std::string& path, int oper);
  std::string path;
  std::string action;  // "create", "delete", "modify", "rename" or "invalid"
  ILocalStore* store = nullptr;
};

// True when an event row was written or a pending create was cancelled.
bool saveChangeEvent(ChangeEvent& event);
