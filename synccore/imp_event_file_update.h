#pragma once
// The event folding: every pending row of the event table turned into the
// file table's change tag, changed flag, time and new MD5 of its item, before
// each comparison pass and in the sync-now run.
#include <cstdint>

// Folds the pending events into the file table, one call at a time for the
// whole engine. `context` is handed to the MD5 computation's stop test.
// False when there is no local store or the events cannot be read; true
// otherwise, also when single events failed or the stop flag ended the loop
// (the events not folded then go back to the event table, unless a newer
// event of the same path is pending).
bool startUpdate(intptr_t context);
