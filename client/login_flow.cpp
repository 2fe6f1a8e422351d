// LoginDialog: the login itself. The input checks and the update question
// run on the GUI thread, the request on the login thread; its outcome comes
// back as a tip or as the completion (sync folder, database, the main
// window told, the account remembered or forgotten).
#include <QLineEdit>
#include <QPushButton>
#include <QRegExp>
#include <QCheckBox>
#include <QUrl>

#include "client/background_call.h"
#include "client/check_update_dialog.h"
#include "client/client_log.h"
#include "client/error_widget.h"
#include "client/login_dialog.h"
#include "client/login_thread.h"
#include "client/orva_util.h"
#include "client/orva_window.h"
#include "include/i_local_store.h"
#include "include/i_param_manager.h"
#include "include/i_version_manager.h"
#include "platform/machine.h"
#include "shared/default_selection.h"
#include "shared/encode_util.h"

namespace {

// 3 to 60 characters of letters, digits, "." and "_"; first and last a letter or digit.
const char* const kDomainRule = "[A-Za-z0-9]{1}[A-Za-z0-9\\._]{1,58}[A-Za-z0-9]{1}";
const char* const kUserRule = "[A-Za-z0-9_]{4,30}";
// 6 to 20 characters, none in U+4E00..U+9FA5.
const char* const kPasswordRule = "[^\xe4\xb8\x80-\xe9\xbe\xa5]{6,20}";

}  // namespace

void LoginDialog::showCode(int code) {
  auto it = LoginTipTable.find(code);
  if (it != LoginTipTable.end()) tipLine_->showTip(it.value());
}

void LoginDialog::login() {
  if (!OrvaUtil::buildServerUrl()) {
    LOG_DEBUG(uiLog(), "服务器信息为空。");
    if (!serverPageShown_) trunWidget();
    return;
  }
  const QString domain = domainEdit_->text();
  const QString user = userEdit_->text();
  const QString password = passwordEdit_->text();
  const QRegExp domainRule(QString::fromUtf8(kDomainRule), Qt::CaseSensitive, QRegExp::RegExp);
  const QRegExp userRule(QString::fromUtf8(kUserRule), Qt::CaseSensitive, QRegExp::RegExp);
  const QRegExp passwordRule(QString::fromUtf8(kPasswordRule), Qt::CaseSensitive, QRegExp::RegExp);
  if (domain.isEmpty() || user.isEmpty() || password.isEmpty()) {
    showCode(2);
    return;
  }
  if (!domainRule.exactMatch(domain)) {
    showCode(7900);
    return;
  }
  if (!userRule.exactMatch(user)) {
    showCode(7901);
    return;
  }
  if (!passwordRule.exactMatch(password)) {
    showCode(7902);
    return;
  }

  // A login whose version query still runs is not started twice.
  if (checkingVersion_) return;
  tipLine_->startLoading();
  loginButton_->setEnabled(false);
  newVersion_.clear();
  if (!OrvaUtil::versionManager) {
    continueLogin(false, domain, user, password);
    return;
  }
  // The version query is a server request: off the GUI thread, which keeps
  // the spinner turning while a server is slow.
  checkingVersion_ = true;
  const std::string base = OrvaUtil::getServerUrl();
  background::run<std::pair<bool, std::string>>(
      this,
      [base] {
        IVersionManager* versions = OrvaUtil::versionManager;
        if (!versions) return std::make_pair(false, std::string());
        versions->setServerUrl(base);
        std::string offered;
        const bool newer = versions->getUnignoredNewVersion(offered);
        const std::string copy = offered;
        versions->freeString(offered);
        return std::make_pair(newer, copy);
      },
      [this, domain, user, password](std::pair<bool, std::string> answer) {
        checkingVersion_ = false;
        newVersion_ = answer.second;
        continueLogin(answer.first && !newVersion_.empty(), domain, user, password);
      });
}

void LoginDialog::continueLogin(bool newer, const QString& domain, const QString& user, const QString& password) {
  IVersionManager* versions = OrvaUtil::versionManager;
  if (newer && versions && updateDialog_->exec() == QDialog::Accepted) {
    std::string url = versions->getUpdateUrl();
    const std::string target = url;
    versions->freeString(url);
    // Only a web address of the server's is handed to the desktop.
    const QUrl address(QString::fromStdString(target), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    const bool web = address.isValid() && (scheme == "http" || scheme == "https");
    if (!web || platform::openUrl(target) != 0) LOG_ERROR(uiLog(), "打开更新网页失败: " << target);
    emit quit();
    return;
  }
  // A login under way keeps the texts it started with.
  loginThread_->setLoginInfo(domain, user, password);
  loginThread_->start();
}

void LoginDialog::ignoreVersion() {
  if (IVersionManager* versions = OrvaUtil::versionManager) versions->setIgnoreVersion(newVersion_.c_str());
}

void LoginDialog::success() {
  loginButton_->setEnabled(true);
  tipLine_->hide();
  LOG_INFO(uiLog(), "登录成功。");
  if (!OrvaUtil::loadSyncDir()) {
    LOG_INFO(uiLog(), "同步目录未设置。");
    if (window_) {
      hide();
      const bool chosen = window_->showSyncDialogModal();
      show();
      if (!chosen) {
        window_->logout();
        return;
      }
    }
  }
  if (ILocalStore* store = OrvaUtil::localStore)
    store->setSyncPath(EncodeUtil::utf8ToWide(OrvaUtil::getSyncDir()));
  if (window_ && !window_->openDb()) {
    // Not even a new store could be made: without one nothing would sync and
    // nothing would say so. The user is logged out and told.
    LOG_ERROR(uiLog(), "本地数据库无法打开或创建,不能同步,已退出登录。");
    window_->logout();
    showCode(LOCAL_STORE_SQL_ERROR);
    return;
  }
  // A store made anew in place of a damaged one may hold no selection (the
  // old one could not be read): the engine syncs only below selected rows,
  // so it gets the sync folder dialog's default choice, the three top folders.
  if (ILocalStore* store = OrvaUtil::localStore) default_selection::storeWhenNone(*store);
  emit loginSuccess();
  close();
  const std::string user = userEdit_->text().toStdString();
  if (IParamManager* params = OrvaUtil::paramManager) {
    params->setLastUser(user);
    if (rememberBox_->isChecked())
      params->setUserPwdDomain(user, passwordEdit_->text().toStdString(), domainEdit_->text().toStdString());
    else
      params->setUserPwdDomain(user, std::string(), std::string());
  }
}

void LoginDialog::failure(int errorCode) {
  tipLine_->showTip(tipText(errorCode));
  LOG_INFO(uiLog(), "登录失败，错误码 ：" << errorCode);
  loginButton_->setEnabled(true);
}
