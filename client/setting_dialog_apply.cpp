// SettingDialog: OK, Cancel and Apply; the save in its fixed order; the
// start-with-the-session value; the password-reset page; emptying the cache
// folder; moving the sync folder.
#include <json/json.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QThread>
#include <QValidator>
#include <list>

#include "client/background_call.h"
#include "client/orva_util.h"
#include "client/setting_dialog.h"
#include "client/sync_action_view.h"
#include "client/sync_dialog.h"
#include "client/sync_dir_widget.h"
#include "include/i_disk_scan.h"
#include "include/i_file_folder_sync.h"
#include "include/i_file_monitor.h"
#include "include/i_local_store.h"
#include "include/i_param_manager.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"

namespace {

// The per-user Run key; Windows starts the program named by each value there at the user's logon,
// and setAutoStart adds or removes this client's value under autoStartName_.
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Only a cache folder with exactly this last name is deleted whole by cleanBuffer; any other cache
// folder only loses its work files.
const char kCacheFolderName[] = "orva.cache";
// Milliseconds that migrationSyncDir sleeps on the GUI thread after stopping scan, monitor and
// engine, and before it empties the tables; setMoveWaitMs changes it.
int g_moveWaitMs = 5000;

// Validates a copy, since validate may alter its argument. Only Acceptable passes, so an
// Intermediate value fails, for example an empty field under a QIntValidator.
bool acceptable(const QValidator* validator, QString text) {
  int pos = 0;
  return validator->validate(text, pos) == QValidator::Acceptable;
}

// Uses the local 8-bit encoding, not UTF-8, for the parameter manager's std::string setters.
std::string narrow(const QString& text) { return text.toLocal8Bit().toStdString(); }

// Creates the folder's last component when its parent exists.
void createInParent(const QString& folder) {
  // mkdir makes one level only: if the parent is missing, nothing is created and no error is
  // reported.
  const QFileInfo info(folder);
  if (QDir(info.absolutePath()).exists()) QDir(info.absolutePath()).mkdir(info.fileName());
}

}  // namespace

// A function-local static, built on first use. setFolderChooser replaces it in place, so every
// later call from any dialog uses the replacement.
SettingDialog::FolderChooser& SettingDialog::folderChooser() {
  static FolderChooser chooser = [](QWidget* parent, const QString& start) {
    // Cancelling gives an empty string, which migrationSyncDir treats as no move.
    return QFileDialog::getExistingDirectory(parent, QString(), start, QFileDialog::ShowDirsOnly);
  };
  return chooser;
}

// Built once and replaced in place by setQuestion, like the folder chooser.
SettingDialog::Question& SettingDialog::question() {
  static Question ask = [](QWidget* parent, const QString& title, const QString& text, const QString& ok,
                           const QString& cancel) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(ok, QMessageBox::AcceptRole);
    box.addButton(cancel, QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.exec();
    // True only when the OK button closed the box; Cancel, Escape or closing the window all give
    // false.
    return box.clickedButton() == yes;
  };
  return ask;
}

void SettingDialog::setFolderChooser(const FolderChooser& chooser) { folderChooser() = chooser; }
void SettingDialog::setQuestion(const Question& ask) { question() = ask; }
void SettingDialog::setMoveWaitMs(int ms) { g_moveWaitMs = ms; }

void SettingDialog::ok() {
  // Closes only after a full save; a failed save leaves the dialog open on the page that
  // saveSettings turned to.
  if (apply() == 0) close();
}

void SettingDialog::cancel() {
  // Nothing is written here; edits made on the pages are not saved.
  reTranslateUi();
  close();
}

void SettingDialog::minimize() { showMinimized(); }

int SettingDialog::apply() {
  // The language is signalled before the save, even when the save then fails. Every non-zero save
  // result (-1 or -2) becomes -1.
  emit languageChange(languageCombo_->currentData().value<UILANG>());
  if (syncDirWidget_) syncDirWidget_->reTranslateUi();
  return saveSettings() == 0 ? 0 : -1;
}

int SettingDialog::saveSettings() {
  // Both speed fields are checked before anything is written, so a bad value leaves every stored
  // setting as it was and shows the transfer page with that field focused.
  if (!acceptable(uploadValidator_, uploadField_->text())) {
    uploadField_->setFocus();
    turnToTransfer();
    return -1;
  }
  if (!acceptable(downloadValidator_, downloadField_->text())) {
    downloadField_->setFocus();
    turnToTransfer();
    return -2;
  }
  IParamManager* params = OrvaUtil::paramManager;
  // Without a parameter manager nothing is saved, and the result is -1.
  if (!params) return -1;
  params->setServerIpPort(narrow(serverField_->text()), narrow(portField_->text()));
  // Later requests go to the server just saved.
  OrvaUtil::buildServerUrl();
  // With accountState_ at 1, its initial value, the save ends here as a success: only the server
  // address and port have been written.
  if (accountState_ == 1) return 0;

  params->setTempDir(narrow(bufferField_->text()));
  // An empty path is stored as it is, but no folder is created for it.
  if (!bufferField_->text().isEmpty()) createInParent(bufferField_->text());

  // PARAM_DRIVE_MAP records the choice; migrationSyncDir reads it after a move to register the
  // computer folder again.
  if (computerBox_->isChecked()) {
    OrvaUtil::registerComputerFolder(folderName_, folderTip_, folderLocalName_);
    params->setParam(PARAM_DRIVE_MAP, 1);
  } else {
    OrvaUtil::unregisterComputerFolder();
    params->setParam(PARAM_DRIVE_MAP, 0);
  }

  params->setAutoSync(autoSyncBox_->isChecked());
  if (OrvaUtil::syncEngine) {
    // The engine follows the flag as read back from the parameters, so the engine and the stored
    // value agree.
    if (params->getAutoSync())
      OrvaUtil::syncEngine->enableAutoSync();
    else
      OrvaUtil::syncEngine->disableAutoSync();
  }
  params->setParam(PARAM_HTTPS, httpsBox_->isChecked() ? 1 : 0);
  // Built again after the HTTPS flag so that the scheme takes effect; the earlier build only
  // picked up the new address.
  OrvaUtil::buildServerUrl();
  setAutoStart(autoStartBox_->isChecked());
  params->setParam(PARAM_MAX_TRANS_COUNT, transferCount_->value());
  params->setParam(PARAM_LIMIT_SPEED, speedBox_->isChecked() ? 1 : 0);
  // toInt on values the validators above accepted.
  params->setParam(PARAM_MAX_UPLOAD_SPEED, uploadField_->text().toInt());
  params->setParam(PARAM_MAX_DOWNLOAD_SPEED, downloadField_->text().toInt());

  // The combo holds the UI proxy type, and proxyTypeToStored maps it to the stored number. Address
  // and credentials are written only for stored types 0, 1 and 2; any other type leaves the
  // previously stored ones in place.
  const int stored = proxyTypeToStored(proxyCombo_->currentData().toInt());
  params->setParam(PARAM_PROXY_TYPE, stored);
  if (stored == 0 || stored == 1 || stored == 2) {
    // Joined as address:port and user:password, for example host and 8080 give host:8080. Empty
    // fields still give ":".
    const std::string proxy = narrow(proxyAddress_->text() + ":" + proxyPort_->text());
    const std::string account = narrow(proxyUser_->text() + ":" + proxyPassword_->text());
    params->setParam(PARAM_PROXY, proxy.c_str());
    params->setParam(PARAM_PROXYUSERPWD, account.c_str());
  }
  // Any language other than English is stored as ZH.
  params->setLanguage(languageCombo_->currentData().toInt() == UI_LANG_EN ? "EN" : "ZH");

  // Only a loaded widget with changes is saved. If selectionRecords rejects the selection, -1 is
  // returned and the changed flag stays set, so the next save tries again.
  if (syncDirWidget_ && syncDirWidget_->isChanged() && syncDirWidget_->isLoaded()) {
    QString selection;
    syncDirWidget_->getSelection(selection);
    std::list<SyncOptionRecord> records;
    if (!selectionRecords(selection, records)) return -1;
    OrvaUtil::saveSyncOptions(records);
    syncDirWidget_->setChanged(false);
  }

  // A typed folder that differs from the stored one triggers a move. moveFromField_ makes
  // migrationSyncDir use the field instead of the chooser, and it is cleared right after.
  if (syncDirField_->text() != storedSyncDir()) {
    moveFromField_ = true;
    migrationSyncDir();
    moveFromField_ = false;
    // Only a completed move sets the field from the stored folder. If the two still differ, the
    // move was refused, and the save fails with the account page showing the message.
    if (syncDirField_->text() != storedSyncDir()) {
      syncDirField_->setFocus();
      turnToAccount();
      showBadSyncDir();
      return -1;
    }
  }
  return 0;
}

void SettingDialog::setAutoStart(bool on) {
  using namespace platform::registry;
  Key key;
  // Key::create opens or makes the key. If it fails, the registry is left alone, but the parameter
  // below is still written.
  if (Key::create(Root::CurrentUser, kRunKey, View::Default, key) == kOk) {
    if (on) {
      // Quoted, so that a blank in the path cannot start another program.
      key.setString(autoStartName_.toStdWString(),
                    L"\"" + EncodeUtil::utf8ToWide(platform::executablePath()) + L"\"");
    } else {
      key.removeValue(autoStartName_.toStdWString());
    }
  }
  if (OrvaUtil::paramManager) OrvaUtil::paramManager->setParam(PARAM_POWERON_AUTOSTART, on ? 1 : 0);
}

void SettingDialog::resetPassword() {
  // Without both the parameter manager and the network helper, the button does nothing.
  if (!OrvaUtil::paramManager || !OrvaUtil::netUtil) return;
  // The page's address comes from the server, asked off the GUI thread.
  background::run<std::string>(
      this, [] { return OrvaUtil::getApiText("url/passwdreset"); },
      [](std::string text) {
        Json::Value v;
        // A reply that is not a JSON object, lacks a result of "success" or has no string url is
        // dropped without any message.
        if (!EncodeUtil::getJsonValue(text, v) || !v.isObject()) return;
        if (!v["result"].isString() || v["result"].asString() != "success" || !v["url"].isString()) return;
        // Only a web address is handed to the desktop's opener.
        platform::openUrl(v["url"].asString());
      });
}

void SettingDialog::cleanBuffer() {
  const QString folder = bufferField_->text();
  // The question is asked first, so an empty field still asks before doing nothing.
  if (!question()(this, questionTitle_, questionText_, okText_, cancelText_) || folder.isEmpty()) return;
  const QFileInfo info(folder);
  // Whole deletion happens only for a real directory, not a symbolic link, with the cache name; it
  // is then created again, empty.
  if (info.fileName() == kCacheFolderName && info.isDir() && !info.isSymLink()) {
    FileFolderUtil::deleteDirectory(info.absoluteFilePath().toStdWString(), true, false);
    createInParent(info.absoluteFilePath());
  } else {
    // Any other folder (the home folder, the sync folder...) keeps everything
    // but the download work files.
    OrvaUtil::removeWorkFiles(folder);
  }
}

// Reads the stored root as UTF-8 and converts it through wide characters. The manager's string is
// released with freeString after the copy. Returns empty without a parameter manager.
QString SettingDialog::storedSyncDir() const {
  IParamManager* params = OrvaUtil::paramManager;
  if (!params) return QString();
  std::string dir;
  params->getSyncDir(dir);
  const std::wstring wide = EncodeUtil::utf8ToWide(dir);
  params->freeString(dir);
  return QString::fromStdWString(wide);
}

void SettingDialog::showBadSyncDir() {
  syncDirStatus_->setText(badDirText_);
  // repaint draws the message at once instead of on a later event-loop turn.
  syncDirStatus_->repaint();
}

bool SettingDialog::acceptableSyncDir(const QString& folder, bool fromField) {
  // Checks run in this order: empty or relative; for a chosen folder only, a path that begins with
  // the current root's path; too short or a root; an existing folder without a separate parent;
  // otherwise create it.
  const QString current = storedSyncDir();
  // A path typed by a person: an absolute path, never the root.
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return false;
  const QString absolute = QDir::fromNativeSeparators(QFileInfo(folder).absoluteFilePath());
  if (!fromField && !current.isEmpty() &&
      absolute.startsWith(QDir::fromNativeSeparators(QFileInfo(current).absoluteFilePath())))
    return false;
  // QDir::isRoot catches roots such as C:/ and /.
  if (absolute.length() < 2 || QDir(absolute).isRoot()) return false;
  QDir dir(absolute);
  if (dir.exists()) {
    // A path without any slash is refused.
    if (!absolute.contains('/')) return false;
    QDir up(absolute);
    // cdUp fails, or stays in place, at the top of the tree; either way there is no separate
    // parent, so the folder is refused.
    if (!up.cdUp() || up.absolutePath() == dir.absolutePath()) return false;
    return true;
  }
  // A missing folder is accepted only if mkpath creates it, parents included.
  return QDir().mkpath(absolute) && dir.exists();
}

void SettingDialog::migrationSyncDir() {
  QString folder = moveFromField_
                       ? syncDirField_->text()
                       : folderChooser()(this, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  // A cancelled chooser or an empty field changes nothing and shows no message.
  if (folder.isEmpty()) return;
  if (!acceptableSyncDir(folder, moveFromField_)) return showBadSyncDir();

  // The moving text is painted at once and the dialog is disabled, because every step below runs
  // on the GUI thread and blocks events until the end.
  migrationButton_->setText(movingText_);
  migrationButton_->repaint();
  setEnabled(false);
  // migrate is emitted before anything stops, so its receivers run first.
  emit migrate();
  if (OrvaUtil::diskScan) OrvaUtil::diskScan->stop();
  if (OrvaUtil::monitor) OrvaUtil::monitor->stop();
  if (OrvaUtil::syncEngine) {
    OrvaUtil::syncEngine->stopAll();
    OrvaUtil::syncEngine->stopHandler();
    OrvaUtil::syncEngine->setMonitor(nullptr);
  }
  QThread::msleep(static_cast<unsigned long>(g_moveWaitMs));
  // The four sync tables are emptied, with errors ignored, before the database is closed, so the
  // new root starts with no records of the old one.
  if (ILocalStore* store = OrvaUtil::localStore) {
    int err = 0;
    for (const char* table : {"ov_cm_file", "ov_cm_event", "ov_cm_sync_big", "ov_cm_sync_small"})
      store->clearTable(table, &err);
  }
  OrvaUtil::closeDb();
  // The new root is handed over in absolute form with native separators.
  OrvaUtil::setupSyncDir(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()).toStdWString());
  if (view_) view_->clearSyncMessages();
  OrvaUtil::cleanTempDir();
  OrvaUtil::openDb();
  // The computer folder is registered again when it is enabled.
  if (OrvaUtil::paramManager && OrvaUtil::paramManager->getParamInt(PARAM_DRIVE_MAP) == 1) {
    OrvaUtil::unregisterComputerFolder();
    OrvaUtil::registerComputerFolder(folderName_, folderTip_, folderLocalName_);
  }
  emit migrationDone();
  setEnabled(true);
  // The field is reloaded from the stored root; saveSettings compares the two to judge whether the
  // move succeeded.
  syncDirField_->setText(QString::fromStdWString(OrvaUtil::getSyncDirW()));
  reTranslateUi();
}
