/*
 * Runs one login off the GUI thread. setLoginInfo stores the three texts under lock_ only while no
 * run is active, and run() copies them under the same lock. It then logs in through the user
 * manager and records the user id and name before emitting success. A missing user manager emits
 * failure(-1); a rejected login emits the manager's own error code.
 */
#include "client/login_thread.h"

#include <QMutexLocker>

#include "client/orva_util.h"
#include "include/i_param_manager.h"
#include "include/i_user_manager.h"
#include "shared/string_util.h"

LoginThread::LoginThread(QObject* parent) : QThread(parent) {}

bool LoginThread::setLoginInfo(const QString& domain, const QString& user, const QString& password) {
  QMutexLocker hold(&lock_);
  if (isRunning()) return false;
  domain_ = domain;
  user_ = user;
  password_ = password;
  return true;
}

namespace {

// The leading decimal digits of the id text; 0 without any.
int64_t leadingNumber(const std::string& text) {
  size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  // "123abc" gives 123 and "abc" gives 0, so a non-numeric id reaches the parameter store as 0.
  return n == 0 ? 0 : StringUtil::toInt64(text.substr(0, n));
}

}  // namespace

void LoginThread::run() {
  std::string domain, user, password;
  {
    QMutexLocker hold(&lock_);
    domain = domain_.toStdString();
    user = user_.toStdString();
    password = password_.toStdString();
  }
  IUserManager* users = OrvaUtil::userManager;
  if (!users) {
    emit failure(-1);
    return;
  }
  if (!users->login(domain, user, password)) {
    emit failure(users->getLastError());
    return;
  }
  std::string id;
  users->getUserId(id);
  // The id is copied before freeString hands the library's string back.
  const std::string idText = id;
  users->freeString(id);
  if (IParamManager* params = OrvaUtil::paramManager) params->setUserId(leadingNumber(idText));
  OrvaUtil::setUserId(idText);
  OrvaUtil::setUserName(user);
  emit success();
}
