#pragma once
// The file table's rows for the comparers' local records. The store's row
// reader hands them over as column texts, which the comparers turn into
// records themselves, in place; a store without one (a test's stand-in) is
// read through the slot the comparer names, and each row of its result is
// handed on as the same column texts.
#include "include/i_local_store.h"

namespace file_rows {

// The slot a comparer reads when the store has no row reader.
enum class Slot { PersonItems, PersonChangedItems, ShareItems, AllFileRows };

enum class Outcome {
  Read,      // every row was handed to the visitor (or it ended the read)
  Failed,    // the store refused; `storeError` holds its code
  NoResult,  // the slot answered true without a result
};

Outcome read(ILocalStore& store, Slot slot, FileRowVisitor& visitor, int& storeError);

// The row as the JSON slots give it (an object of lower-case column names
// and texts; SQL NULL as null): for log lines that show the rows.
void appendAsJson(const FileRowView& row, Json::Value& rows);

}  // namespace file_rows
