// OrvaUtil: the desktop side of the client: the sync folder and its icons,
// the sync folder among the desktop's places, download work files in the
// cache folder, and power control.
#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "client/client_log.h"
#include "client/orva_util.h"
#include "include/i_local_store.h"
#include "include/i_param_manager.h"
#include "platform/files.h"
#include "platform/folder_icon.h"
#include "platform/paths.h"
#include "platform/places.h"
#include "platform/power.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "shared/encode_util.h"
#include "shared/registry_tree.h"

namespace reg = platform::registry;

const wchar_t* const OrvaUtil::kComputerFolderClsid = L"{3249F69D-1257-48f9-BA0E-179A27BF6340}";

namespace {

const wchar_t* const kNameSpaceKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace";

std::wstring toWide(const QString& text) { return text.toStdWString(); }

reg::View view() { return OrvaUtil::is64BitSystem() ? reg::View::Bits64 : reg::View::Bits32; }

std::wstring classKey() { return std::wstring(L"CLSID\\") + OrvaUtil::kComputerFolderClsid; }

// The sync root and its three top folders with their icon numbers.
const struct {
  const wchar_t* below;
  int icon;
} kSyncFolders[] = {{L"", 1}, {L"/我的文件", 2}, {L"/我接收的共享", 3}, {L"/组文件", 4}};

// Opens a parent key for writing. The desktop always has these keys; a fresh
// registry of this system may not, so they are made when missing.
bool openParent(reg::Root root, const std::wstring& path, reg::Key& key) {
  return reg::Key::create(root, path, view(), key) == reg::kOk;
}

// The bookmark that mirrors the registered folder, read back from the class
// key (its name and its target), so that exactly that line is removed.
bool registeredPlace(std::string& folder, std::string& label) {
  reg::Key key;
  if (reg::Key::open(reg::Root::ClassesRoot, classKey(), reg::Access::Read, view(), key) != reg::kOk) return false;
  std::wstring name;
  key.getString(L"", name);
  reg::Key bag;
  if (key.openSub(L"Instance\\InitPropertyBag", reg::Access::Read, bag) != reg::kOk) return false;
  std::wstring target;
  if (bag.getString(L"Target", target) != reg::kOk || target.empty()) return false;
  folder = EncodeUtil::wideToUtf8(target);
  label = EncodeUtil::wideToUtf8(name);
  return true;
}

}  // namespace

void OrvaUtil::setupSyncDir(const std::wstring& folder) {
  if (folder.empty()) return;
  const QString native = QDir::toNativeSeparators(QString::fromStdWString(folder));
  if (paramManager) paramManager->setSyncDir(native.toStdString());
  loadSyncDir();
  if (localStore) localStore->setSyncPath(folder);
  setSyncDirW(folder);
  setSyncDir(EncodeUtil::wideToUtf8(folder));
  for (const auto& f : kSyncFolders) setFolderIcon(folder + f.below, f.icon, true);
}

void OrvaUtil::setMissingFolderIcons(const std::wstring& root) {
  if (root.empty()) return;
  for (const auto& f : kSyncFolders) {
    const std::wstring folder = root + f.below;
    if (QFileInfo(QString::fromStdWString(folder)).isDir() && platform::folderIcon(EncodeUtil::wideToUtf8(folder)).empty())
      setFolderIcon(folder, f.icon, false);
  }
}

std::string OrvaUtil::folderIconFile(int icon) {
  static const char* const kPictures[] = {"orva_on.png", "mine.png", "share_family.png", "group_family.png"};
  if (icon < 1 || icon > 4) return std::string();
  // The file managers read the picture from a file: the built-in one,
  // copied once into the user's data folder.
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/orvanta/icons";
  const QString file = dir + "/" + kPictures[icon - 1];
  if (!QFileInfo::exists(file)) {
    QFile picture(QString(":/Orva/Resources/image/") + kPictures[icon - 1]);
    if (!QDir().mkpath(dir) || !picture.open(QIODevice::ReadOnly)) return std::string();
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(picture.readAll()) < 0) return std::string();
  }
  return file.toStdString();
}

void OrvaUtil::setFolderIcon(const std::wstring& folder, int icon, bool create) {
  if (folder.empty()) return;
  const QString dir = QString::fromStdWString(folder);
  if (!QFileInfo(dir).isDir()) {
    if (!create) return;
    QDir().mkdir(dir);
  }
  const std::string picture = folderIconFile(icon);
  // A desktop without GIO's metadata store shows the usual folder icon.
  if (picture.empty() || !platform::setFolderIcon(EncodeUtil::wideToUtf8(folder), picture))
    LOG_INFO(uiLog(), "目录图标未设置: " << EncodeUtil::wideToUtf8(folder));
}

void OrvaUtil::registerComputerFolder(const QString& name, const QString& tip, const QString& localName) {
  // A folder registered before (perhaps another root) leaves the places first.
  std::string oldFolder, oldLabel;
  if (registeredPlace(oldFolder, oldLabel)) platform::removePlace(oldFolder, oldLabel);

  const std::wstring clsid = classKey();
  reg::Key classes;
  if (openParent(reg::Root::ClassesRoot, L"CLSID", classes)) {
    reg::Key key;
    if (classes.createSub(kComputerFolderClsid, key) == reg::kOk) {
      key.setString(L"", toWide(name));
      key.setString(L"InfoTip", toWide(tip));
      key.setString(L"LocalizedString", toWide(localName));
    }
  }
  const std::wstring program = platform::utf8ToWide(platform::executablePath()).substr(0, 260);
  auto step = [&](const wchar_t* sub, const std::function<void(reg::Key&)>& write) {
    reg::Key parent;
    if (reg::Key::open(reg::Root::ClassesRoot, clsid, reg::Access::Write, view(), parent) != reg::kOk) return;
    reg::Key key;
    if (parent.createSub(sub, key) == reg::kOk) write(key);
  };
  step(L"DefaultIcon", [&](reg::Key& k) { k.setString(L"", program + L",1"); });
  step(L"InprocServer32", [&](reg::Key& k) {
    k.setString(L"", L"shdocvw.dll");
    k.setString(L"ThreadingModel", L"Apartment");
  });
  step(L"Instance", [&](reg::Key& k) {
    k.setString(L"CLSID", L"{0AFACED1-E828-11D1-9187-B532F1E9575D}");
    reg::Key bag;
    if (k.createSub(L"InitPropertyBag", bag) == reg::kOk) bag.setString(L"Target", getSyncDirW());
  });
  step(L"ShellFolder", [&](reg::Key& k) {
    k.setString(L"PinToNameSpaceTree", L"");
    k.setString(L"QueryForOverlay", L"");
    k.setString(L"wantsFORPARSING", L"");
    k.setDword(L"Attributes", 0xF8801148u);
  });

  reg::Key nameSpace;
  if (!openParent(reg::Root::LocalMachine, kNameSpaceKey, nameSpace)) return;
  reg::Key entry;
  if (nameSpace.createSub(kComputerFolderClsid, entry) == reg::kOk) entry.setString(L"", toWide(name));

  // The file manager shows the folder among its places while it is registered.
  std::string folder, label;
  if (registeredPlace(folder, label)) platform::addPlace(folder, label);
}

void OrvaUtil::unregisterComputerFolder() {
  std::string folder, label;
  const bool hadPlace = registeredPlace(folder, label);

  // Without the folder (the usual logout) there is nothing to delete, and
  // nothing to report.
  if (reg::Key::exists(reg::Root::ClassesRoot, classKey(), view()))
    DeleteRegistryTreeEx(reg::Root::ClassesRoot, classKey(), view());
  reg::Key classes;
  if (reg::Key::open(reg::Root::ClassesRoot, L"CLSID", reg::Access::Write, view(), classes) == reg::kOk)
    reg::Key::remove(reg::Root::ClassesRoot, classKey(), view());
  reg::Key nameSpace;
  if (reg::Key::open(reg::Root::LocalMachine, kNameSpaceKey, reg::Access::Write, view(), nameSpace) == reg::kOk)
    reg::Key::remove(reg::Root::LocalMachine, std::wstring(kNameSpaceKey) + L"\\" + kComputerFolderClsid, view());

  // The bookmark goes only once its keys are gone (without rights both stay).
  if (hadPlace && !reg::Key::exists(reg::Root::ClassesRoot, classKey(), view())) platform::removePlace(folder, label);
}

void OrvaUtil::cleanTempDir() {
  if (!paramManager) return;
  std::string dir;
  paramManager->getTempDir(dir);
  const std::string copy = dir;
  paramManager->freeString(dir);
  removeWorkFiles(QString::fromStdWString(EncodeUtil::utf8ToWide(copy)));
}

void OrvaUtil::removeWorkFiles(const QString& folder) {
  QDir dir(folder);
  if (folder.isEmpty() || !dir.exists()) return;
  // Links are neither entered nor removed: only the cache folder's own tree.
  const QFileInfoList entries =
      dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::DirsFirst);
  for (const QFileInfo& entry : entries) {
    if (entry.isDir()) {
      removeWorkFiles(entry.absoluteFilePath());
    } else if (entry.fileName().endsWith("_DL_tmp") || entry.fileName().endsWith(".DLBLO")) {
      QFile::remove(entry.absoluteFilePath());
    }
  }
}

bool OrvaUtil::is64BitSystem() { return IsNative64BitSystem(); }

// The session manager decides who may switch the machine off; nothing to
// enable beforehand.
bool OrvaUtil::enableShutdownPrivilege() { return true; }

int OrvaUtil::shutdownSystem(bool force) {
  enableShutdownPrivilege();
  return platform::requestPowerAction(platform::PowerOperation::PowerOff, force) ? 1 : 0;
}

int OrvaUtil::logoffSystem(bool force) {
  return platform::requestPowerAction(platform::PowerOperation::LogOff, force) ? 1 : 0;
}

int OrvaUtil::rebootSystem(bool force) {
  enableShutdownPrivilege();
  return platform::requestPowerAction(platform::PowerOperation::Reboot, force) ? 1 : 0;
}
