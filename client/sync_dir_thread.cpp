// SyncDirThread: requests and reading of the three folder listings on the
// loader thread, item work on the tree's thread.
#include "client/sync_dir_thread.h"

#include <json/json.h>

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <map>
#include <utility>

#include "client/client_log.h"
#include "client/orva_util.h"
#include "include/i_net_util.h"
#include "include/i_param_manager.h"
#include "shared/encode_util.h"

namespace {

const char* const kFolderIcon = ":/Orva/Resources/image/folder.png";
const char* const kGroupOwnerIcon = ":/Orva/Resources/image/group.png";
const char* const kShareOwnerIcon = ":/Orva/Resources/image/share.png";

// A name the server gives may become one component of a local path: not
// empty, not "." or "..", no "/" and no NUL.
bool isSafeName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

QString utf8Text(const std::string& text) { return QString::fromStdWString(EncodeUtil::utf8ToWide(text)); }

// A member as the server wrote it: texts exactly (blanks belong to names),
// numbers as their digits.
std::string member(const Json::Value& entry, const char* key) {
  // Returns an empty text for a non-object entry or an absent key, which callers treat like an
  // empty name or path.
  if (!entry.isObject() || !entry.isMember(key)) return std::string();
  const Json::Value& v = entry[key];
  return v.isString() ? v.asString() : EncodeUtil::jsonToString(v, "");
}

std::string pathOfRecord(const Json::Value& record) {
  // Empty when the record is not an object or its path is not a string; the root record's path
  // then starts every built path.
  return record.isObject() && record["path"].isString() ? record["path"].asString() : std::string();
}

}  // namespace

SyncDirThread::SyncDirThread() : QThread(nullptr) {
  // The registration lets planReady carry a plan across threads. The queued connection runs
  // applyPlan on the thread this object belongs to, not on the loader thread that emits.
  qRegisterMetaType<std::shared_ptr<SyncDirPlan>>();
  connect(this, &SyncDirThread::planReady, this, &SyncDirThread::applyPlan, Qt::QueuedConnection);
}

// Waiting for run() to end keeps the loader from using the mutex, roots and options of a destroyed
// object.
SyncDirThread::~SyncDirThread() { wait(); }

void SyncDirThread::setOwnRoot(QTreeWidgetItem* root) {
  std::lock_guard<std::mutex> lock(mutex_);
  ownRoot_ = root;
  // The item's record text is copied here, on the tree's thread, so the loader can read it under
  // the mutex without touching the item.
  ownRecord_ = root ? root->data(0, Qt::UserRole).toString() : QString();
}

void SyncDirThread::setShareRoot(QTreeWidgetItem* root) {
  std::lock_guard<std::mutex> lock(mutex_);
  shareRoot_ = root;
  shareRecord_ = root ? root->data(0, Qt::UserRole).toString() : QString();
}

void SyncDirThread::setGroupRoot(QTreeWidgetItem* root) {
  std::lock_guard<std::mutex> lock(mutex_);
  groupRoot_ = root;
  groupRecord_ = root ? root->data(0, Qt::UserRole).toString() : QString();
}

QString SyncDirThread::recordOf(QTreeWidgetItem* root) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Roots are matched by pointer, and the copy taken by the setter is returned even if the
    // item's data has changed since.
    if (root == ownRoot_) return ownRecord_;
    if (root == shareRoot_) return shareRecord_;
    if (root == groupRoot_) return groupRecord_;
  }
  // A root the loader was not given: read on the tree's own thread only.
  if (QThread::currentThread() == thread()) return root->data(0, Qt::UserRole).toString();
  return QString();
}

std::shared_ptr<const std::vector<SyncOptionRecord>> SyncDirThread::optionsSnapshot() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Hands out a copy of the shared pointer. The list itself is const and shared, so plans keep an
  // older list alive after a new load replaces savedOptions_.
  return savedOptions_;
}

void SyncDirThread::run() {
  const std::string base = OrvaUtil::getServerUrl() + "/orvanta/index.php?r=api/";
  auto options = std::make_shared<std::vector<SyncOptionRecord>>();
  OrvaUtil::loadSyncOptions(*options);
  QTreeWidgetItem *own, *share, *group;
  {
    // Options are published and the roots copied under one lock, so a setter called during the run
    // affects only the next run.
    std::lock_guard<std::mutex> lock(mutex_);
    savedOptions_ = options;
    own = ownRoot_;
    share = shareRoot_;
    group = groupRoot_;
  }
  auto roots = std::make_shared<SyncDirPlan>();
  roots->kind = SyncDirPlan::ApplyOptions;
  // The first plan restores the saved states of the three root items themselves before any listing
  // arrives; a null root is skipped by applySavedOption.
  roots->items = {own, share, group};
  roots->options = options;
  deliver(roots);

  // The three requests run one after another, and all of them run even when one fails. Each hands
  // over its own plan before the next starts, and the outcome is emitted only after the last.
  const bool okOwn = requestFolderList(base + "files/meta", "type=folder&all=false", own);
  const bool okShare = requestFolderList(base + "share/receive", "filetype=all&sharetype=user&all=true", share);
  const bool okGroup = requestFolderList(base + "share/receive", "filetype=folder&sharetype=group&all=true", group);
  if (okOwn && okShare && okGroup)
    emit loadSuccess();
  else
    emit loadFailure();
}

bool SyncDirThread::requestFolderList(const std::string& url, const std::string& query, QTreeWidgetItem* root) {
  IParamManager* params = OrvaUtil::paramManager;
  INetUtil* net = OrvaUtil::netUtil;
  if (!params || !net) return false;
  std::string secureText = params->getParamString(PARAM_HTTPS);
  // Only the exact text "1" selects HTTPS; the parameter text is handed back through freeString
  // once it has been read.
  const bool secure = secureText == "1";
  params->freeString(secureText);
  // A null root fails before any request and delivers no plan, so nothing in the tree changes.
  if (!root) return false;
  std::string reply;
  // An empty CA file: the system's trust store verifies the server.
  const int rc = secure ? net->httpsGet(url, query, &reply, std::string()) : net->httpGet(url, query, &reply);
  // A failed request delivers no plan, so the root keeps the children of an earlier load.
  if (rc != 0) {
    net->freeString(&reply);
    return false;
  }
  // The reply is copied before it is handed back to freeString, and only the copy is parsed.
  const std::string copy = reply;
  net->freeString(&reply);
  return buildTree(root, copy);
}

bool SyncDirThread::buildTree(QTreeWidgetItem* root, const std::string& reply) {
  if (!root) return false;
  auto plan = std::make_shared<SyncDirPlan>();
  plan->kind = SyncDirPlan::Replace;
  plan->root = root;
  plan->options = optionsSnapshot();

  Json::Value v;
  // A reply is taken only when it parses as an object whose "result" is the string "success" and
  // whose "files" is an array or absent. For example, {"result":"success"} is an empty but good
  // listing.
  if (!EncodeUtil::getJsonValue(reply, v) || !v.isObject() || !v["result"].isString() ||
      !(v["files"].isArray() || v["files"].isNull()) || v["result"].asString() != "success") {
    deliver(plan);  // the old children are gone; the root stays empty
    return false;
  }
  const Json::Value files = v["files"].isArray() ? v["files"] : Json::Value(Json::arrayValue);
  const Json::ArrayIndex n = files.size();
  // An empty listing still delivers the empty Replace plan, which clears the root, and counts as
  // success.
  if (n == 0) {
    deliver(plan);
    return true;
  }

  Json::Value rootRecord;
  const std::string rootText = recordOf(root).toStdString();
  if (!rootText.empty()) EncodeUtil::getJsonValue(rootText, rootRecord);
  std::string rootPath = pathOfRecord(rootRecord);
  // A root path that is not valid UTF-8 is converted with ansiToUtf8, so the built paths are UTF-8
  // throughout.
  if (!EncodeUtil::isUtf8(rootPath)) rootPath = EncodeUtil::ansiToUtf8(rootPath);

  // Only the first entry decides: a "privilege" member there marks the whole reply as a share
  // listing, with owner nodes between the root and the folders.
  const bool shareListing = files[0].isObject() && files[0].isMember("privilege");
  // The same owner icon, chosen from the first entry's owner_type, is used for every owner in the
  // reply.
  const std::string ownerIcon =
      shareListing && EncodeUtil::getJsonString(files[0], "owner_type", "") == "1" ? kGroupOwnerIcon : kShareOwnerIcon;

  // Each placed node: its index in the plan and its record (for its children's paths).
  struct Placed {
    int index;
    Json::Value record;
  };
  std::map<std::string, Placed> owners;
  if (shareListing) {
    for (Json::ArrayIndex i = 0; i < n; ++i) {
      if (!files[i].isObject()) continue;
      const std::string owner = member(files[i], "owner_name");
      // One node per owner name, made at its first entry; later entries of the same owner reuse
      // it.
      if (owners.count(owner)) continue;
      if (!isSafeName(owner)) {
        LOG_INFO(uiLog(), "跳过所有者名称不合法的共享: " << owner);
        continue;
      }
      Json::Value record = rootRecord.isObject() ? rootRecord : Json::Value(Json::objectValue);
      // Example: a root record with path "/Shared" and owner "ann" gives the owner node the path
      // "/Shared/ann"; the other members of the root record are copied unchanged.
      record["path"] = rootPath + "/" + owner;
      SyncDirPlan::Node node;
      node.text = utf8Text(owner);
      node.icon = QString::fromLatin1(ownerIcon.c_str());
      node.record = QString::fromStdString(record.toStyledString());
      owners[owner] = Placed{static_cast<int>(plan->nodes.size()), record};
      plan->nodes.push_back(node);
    }
  }

  // Folders in passes over the listing; a folder waits until its parent is
  // placed. A pass that places nothing ends the work: what is left has no
  // parent in the listing and is dropped.
  std::map<std::pair<std::string, std::string>, Placed> folders;
  std::vector<bool> done(n, false);
  for (bool progress = true; progress;) {
    progress = false;
    for (Json::ArrayIndex i = 0; i < n; ++i) {
      if (done[i]) continue;
      const Json::Value& entry = files[i];
      const std::string path = member(entry, "path");
      const std::string name = member(entry, "name");
      const std::string owner = shareListing ? member(entry, "owner_name") : std::string();
      // Entries that are not objects, have type "1" or have no name are settled without a node,
      // and they count as progress so the passes go on.
      if (!entry.isObject() || EncodeUtil::getJsonString(entry, "type", "") == "1" || name.empty()) {
        done[i] = progress = true;
        continue;
      }
      // An unsafe name, or an owner that got no node, drops the folder; its children then never
      // find a parent and are dropped too.
      if (!isSafeName(name) || (shareListing && !owners.count(owner))) {
        LOG_INFO(uiLog(), "跳过名称不合法的目录: " << path);
        done[i] = progress = true;
        continue;
      }
      const size_t p = path.rfind('/');
      const Placed* parent = nullptr;
      // The test p > 0 keeps a top-level path such as "/a" (slash at index 0), or a path with no
      // slash, from looking for a parent folder. Such a folder hangs under its owner node, or
      // under the root when there are no owners.
      if (p != std::string::npos && p > 0) {
        // Example: "/a/b" of owner "ann" needs a folder already placed under the key ("/a",
        // "ann"); if that entry comes later in the listing, this one is placed on the next pass.
        auto it = folders.find({path.substr(0, p), owner});
        if (it == folders.end()) continue;  // waits for a later pass
        parent = &it->second;
      } else if (shareListing) {
        parent = &owners[owner];
      }
      const Json::Value& parentRecord = parent ? parent->record : rootRecord;
      Json::Value record = entry;
      if (parentRecord.isObject() && parentRecord["path"].isString())
        record["path"] = parentRecord["path"].asString() + "/" + name;
      SyncDirPlan::Node node;
      node.parent = parent ? parent->index : -1;
      node.text = utf8Text(name);
      node.icon = QString::fromLatin1(kFolderIcon);
      node.record = QString::fromStdString(record.toStyledString());
      // Keyed by the server's path and owner, so equal paths under two owners stay apart; a
      // repeated key makes later children attach to the newest node.
      folders[{path, owner}] = Placed{static_cast<int>(plan->nodes.size()), record};
      plan->nodes.push_back(node);
      // A parent is always placed in an earlier pass or earlier in the same pass, so each node's
      // parent index is smaller than its own, which applyPlan relies on when it looks up made[].
      done[i] = progress = true;
    }
  }
  for (Json::ArrayIndex i = 0; i < n; ++i)
    if (!done[i]) LOG_INFO(uiLog(), "目录的上级不在列表中: " << member(files[i], "path"));
  // Dropped folders do not make the listing fail: the plan with whatever was placed is delivered
  // and the result is true.
  deliver(plan);
  return true;
}

void SyncDirThread::deliver(std::shared_ptr<SyncDirPlan> plan) {
  // On the object's own thread, as when a host calls buildTree directly, the plan is applied at
  // once and the tree is updated when the call returns; from the loader thread it is queued.
  if (QThread::currentThread() == thread())
    applyPlan(std::move(plan));
  else
    emit planReady(std::move(plan));
}

void SyncDirThread::applyPlan(std::shared_ptr<SyncDirPlan> plan) {
  static const std::vector<SyncOptionRecord> kNone;
  const std::vector<SyncOptionRecord>& options = plan->options ? *plan->options : kNone;
  if (plan->kind == SyncDirPlan::ApplyOptions) {
    for (QTreeWidgetItem* item : plan->items) applySavedOption(item, options);
    return;
  }
  QTreeWidgetItem* root = plan->root;
  // The old children are deleted before the new ones are made, so items from an earlier load never
  // survive a Replace plan.
  qDeleteAll(root->takeChildren());
  std::vector<QTreeWidgetItem*> made;
  made.reserve(plan->nodes.size());
  for (const SyncDirPlan::Node& node : plan->nodes) {
    QTreeWidgetItem* parent = node.parent < 0 ? root : made[static_cast<size_t>(node.parent)];
    auto* item = new QTreeWidgetItem(parent);
    item->setText(0, node.text);
    item->setIcon(0, QIcon(node.icon));
    item->setData(0, Qt::UserRole, node.record);
    item->setCheckState(0, Qt::Checked);
    // Every item starts checked. Its saved option is applied right after its parent's, so an item
    // with no saved option copies the state its parent has just received.
    applySavedOption(item, options);
    made.push_back(item);
  }
}

void SyncDirThread::applySavedOption(QTreeWidgetItem* item) {
  auto options = optionsSnapshot();
  // Nothing is done before the first run has loaded options.
  if (options) applySavedOption(item, *options);
}

void SyncDirThread::applySavedOption(QTreeWidgetItem* item, const std::vector<SyncOptionRecord>& options) {
  // With no saved options the item keeps its state, and it does not fall back to the parent's
  // state either.
  if (!item || options.empty()) return;
  Json::Value record;
  const std::string text = item->data(0, Qt::UserRole).toString().toStdString();
  if (text.empty() || !EncodeUtil::getJsonValue(text, record)) return;
  const std::string path = pathOfRecord(record);
  for (const SyncOptionRecord& o : options) {
    // Paths must match exactly, byte for byte. The first matching option decides, and an option
    // outside 0, 1 and 2 leaves the state as it is.
    if (o.file_path != path) continue;
    if (o.option == 0)
      item->setCheckState(0, Qt::Unchecked);
    else if (o.option == 1)
      item->setCheckState(0, Qt::Checked);
    else if (o.option == 2)
      item->setCheckState(0, Qt::PartiallyChecked);
    return;
  }
  if (QTreeWidgetItem* parent = item->parent())
    item->setCheckState(0, parent->checkState(0) == Qt::Checked ? Qt::Checked : Qt::Unchecked);
}

void SyncDirThread::setCheckStateRecursive(QTreeWidgetItem* item, Qt::CheckState state) {
  if (!item) return;
  item->setCheckState(0, state);
  for (int i = 0; i < item->childCount(); ++i) setCheckStateRecursive(item->child(i), state);
}
