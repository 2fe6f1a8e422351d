// The comparers' reads of the file table (see file_rows.h).
#include "synccore/file_rows.h"

#include <json/json.h>

#include "shared/encode_util.h"

namespace file_rows {

namespace {

// The view's columns by their keys in a JSON row.
const char* const kKeys[FileRowView::COLUMN_COUNT] = {
    "file_id", "parent_id", "shared",   "owner",  "type",      "file_path", "attribute", "size",
    "hash_old", "hash_new", "tag",      "m_time", "authority", "scan",      "changed"};

bool readSlot(ILocalStore& store, Slot slot, Json::Value** rows, int* err) {
  switch (slot) {
    case Slot::PersonItems:
      return store.getPersonItems(rows, err);
    case Slot::PersonChangedItems:
      return store.getPersonChangedItems(rows, err);
    case Slot::ShareItems:
      return store.getShareItems(rows, err);
    case Slot::AllFileRows:
      return store.getAllItems("ov_cm_file", rows, err);
  }
  return false;
}

// Each object of a JSON result handed on as a view (texts as they stand,
// other values as jsonToString writes them); anything else is no row.
void visitJsonRows(const Json::Value& rows, FileRowVisitor& visitor) {
  if (!rows.isArray()) return;
  std::string texts[FileRowView::COLUMN_COUNT];
  FileRowView view;
  for (const Json::Value& row : rows) {
    if (!row.isObject()) continue;
    for (int c = 0; c < FileRowView::COLUMN_COUNT; ++c) {
      const Json::Value& v = row[kKeys[c]];
      FileRowView::Text& t = view.column[c];
      t.null = v.isNull();
      texts[c] = t.null ? std::string() : (v.isString() ? v.asString() : EncodeUtil::jsonToString(v));
      t.value = texts[c];
    }
    if (!visitor.visitRow(view)) return;
  }
}

}  // namespace

Outcome read(ILocalStore& store, Slot slot, FileRowVisitor& visitor, int& storeError) {
  storeError = 0;
  if (store.readFileRows(visitor, &storeError)) return Outcome::Read;
  if (storeError != LOCAL_STORE_NO_ROW_READER) return Outcome::Failed;
  storeError = 0;
  Json::Value* rows = nullptr;
  if (!readSlot(store, slot, &rows, &storeError)) {
    store.freeResult(&rows);
    return Outcome::Failed;
  }
  if (rows == nullptr) return Outcome::NoResult;
  visitJsonRows(*rows, visitor);
  store.freeResult(&rows);
  return Outcome::Read;
}

void appendAsJson(const FileRowView& row, Json::Value& rows) {
  Json::Value object(Json::objectValue);
  for (int c = 0; c < FileRowView::COLUMN_COUNT; ++c) {
    const FileRowView::Text& t = row.column[c];
    object[kKeys[c]] = t.null ? Json::Value() : Json::Value(t.value.data(), t.value.data() + t.value.size());
  }
  rows.append(std::move(object));
}

}  // namespace file_rows
