/*
 * Passes every ILocalStore call through unchanged to the store given at construction, so that a
 * test subclass can override one call, do its own work before or after forwarding it through
 * real_, and leave every other call to the real store. Arguments, result pointers and error codes
 * reach the real store exactly as given, and results are freed through freeResult and freeJson of
 * that same store, so allocation and release stay paired.
 */
#pragma once
// A local store that hands every call to another one (the real store); a
// test derives from it and overrides the calls it watches or refuses.
#include <string>

#include "include/i_local_store.h"

namespace orvatest {

class ForwardingStore : public ILocalStore {
 public:
  // The real store is not owned: it is never deleted here and must outlive this object.
  explicit ForwardingStore(ILocalStore* real) : real_(real) {}

  void setSyncPath(const std::wstring& root) override { real_->setSyncPath(root); }
  bool openDatabase(const std::wstring& f, int* e) override { return real_->openDatabase(f, e); }
  bool closeDatabase(const std::wstring& f, int* e) override { return real_->closeDatabase(f, e); }
  bool executeSql(const std::string& sql, int* e) override { return real_->executeSql(sql, e); }
  // Each override returns whatever the real store returns and leaves *e as the real store set it.
  bool updateItem(const std::string& t, const StringMap& w, const StringMap& v, int* e) override {
    return real_->updateItem(t, w, v, e);
  }
  bool deleteItem(const std::string& t, const StringMap& w, int* e) override { return real_->deleteItem(t, w, e); }
  bool clearTable(const std::string& t, int* e) override { return real_->clearTable(t, e); }
  bool getAllItems(const std::string& t, Json::Value** r, int* e) override { return real_->getAllItems(t, r, e); }
  bool getPersonItems(Json::Value** r, int* e) override { return real_->getPersonItems(r, e); }
  bool getPersonChangedItems(Json::Value** r, int* e) override { return real_->getPersonChangedItems(r, e); }
  bool getShareItems(Json::Value** r, int* e) override { return real_->getShareItems(r, e); }
  bool getAllData(const std::string& t, Json::Value** r, int* e) override { return real_->getAllData(t, r, e); }
  bool getItems(const std::string& t, const std::string& c, Json::Value** r, int* e) override {
    return real_->getItems(t, c, r, e);
  }
  bool getItemsByPairs(const std::string& t, const StringPairs& a, const StringPairs& n, Json::Value** r,
                       int* e) override {
    return real_->getItemsByPairs(t, a, n, r, e);
  }
  bool findItems(const std::string& t, const StringMap& w, Json::Value** r, int* e) override {
    return real_->findItems(t, w, r, e);
  }
  int64_t getCount(const std::string& t) override { return real_->getCount(t); }
  bool addSyncBigItem(const SyncAction* a, int* e) override { return real_->addSyncBigItem(a, e); }
  bool addSyncSmallItem(const SyncAction* a, int* e) override { return real_->addSyncSmallItem(a, e); }
  bool addOptionSyncItem(const SyncOptionRecord* o, int* e) override { return real_->addOptionSyncItem(o, e); }
  bool addEventItem(const EventRecord* ev, int* e) override { return real_->addEventItem(ev, e); }
  bool addFileItem(const FileInfo* f, int* e) override { return real_->addFileItem(f, e); }
  bool isOpen() override { return real_->isOpen(); }
  void freeResult(Json::Value** r) override { real_->freeResult(r); }
  void freeJson(Json::Value* r) override { real_->freeJson(r); }

 protected:
  // Protected: the object cannot be deleted through a ForwardingStore pointer, only destroyed as
  // its subclass.
  ~ForwardingStore() = default;
  // Protected so that an override can call the real store directly around its own work, as the
  // hooked store in the fold tests does.
  ILocalStore* real_;
};

}  // namespace orvatest
