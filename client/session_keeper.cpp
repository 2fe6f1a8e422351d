/*
 * Watches, once a second on the GUI thread, two states kept by OrvaUtil: whether the server can be
 * reached, and a count of "not logged in" replies. A reachability change emits offline() or
 * online(); a count beyond seen_ marks the session lost and emits offline(). While the session is
 * lost, ticks call relogin(), which runs the stored login off the GUI thread. On success seen_ is
 * snapshotted again and online() is emitted.
 */
#include "client/session_keeper.h"

#include <cstdlib>
#include <string>

#include "client/background_call.h"
#include "client/client_log.h"
#include "client/orva_util.h"
#include "include/i_param_manager.h"
#include "include/i_user_manager.h"

namespace {

constexpr int kCheckMs = 1000;
constexpr int kReloginMs = 60000;

struct StoredLogin {
  std::string domain, user, password;
};

// With no parameter manager all three fields stay empty, so relogin() emits loginNeeded() instead
// of logging in.
StoredLogin storedLogin() {
  StoredLogin login;
  IParamManager* params = OrvaUtil::paramManager;
  if (!params) return login;
  login.user = OrvaUtil::getUserName();
  std::string password, domain;
  params->getUserPassword(login.user, password);
  params->getUserDomain(login.user, domain);
  login.password = password;
  login.domain = domain;
  params->freeString(password);
  params->freeString(domain);
  return login;
}

}  // namespace

SessionKeeper::SessionKeeper(QObject* parent) : QObject(parent) {
  timer_.setInterval(kCheckMs);
  connect(&timer_, &QTimer::timeout, this, &SessionKeeper::check);
}

int SessionKeeper::reloginIntervalMs() {
  // Evaluated once. The environment value counts only from 1 to 60000; unset, non-numeric (atoi
  // gives 0) or out-of-range text yields 60000, e.g. "90000" gives 60000.
  static const int ms = [] {
    const char* v = std::getenv("ORVA_RELOGIN_INTERVAL_MS");
    const int n = v ? std::atoi(v) : 0;
    return n >= 1 && n <= kReloginMs ? n : kReloginMs;
  }();
  return ms;
}

void SessionKeeper::start() {
  // Replies from before this start count as already seen.
  seen_ = OrvaUtil::notLoggedInReplies();
  lost_ = false;
  unreachable_ = false;
  tried_ = false;
  running_ = true;
  timer_.start();
}

void SessionKeeper::stop() {
  running_ = false;
  timer_.stop();
  lost_ = false;
  unreachable_ = false;
}

bool SessionKeeper::sessionLost() const {
  return running_ && (lost_ || OrvaUtil::notLoggedInReplies() != seen_);
}

bool SessionKeeper::serverUnreachable() const { return running_ && OrvaUtil::serverUnreachable(); }

void SessionKeeper::check() {
  if (!running_) return;
  const bool unreachable = OrvaUtil::serverUnreachable();
  if (unreachable != unreachable_) {
    unreachable_ = unreachable;
    if (unreachable) {
      LOG_ERROR(uiLog(), "无法连接服务器，离线。");
      emit offline();
    } else {
      LOG_INFO(uiLog(), "服务器又能连接了。");
      emit online();
    }
  }
  const uint64_t count = OrvaUtil::notLoggedInReplies();
  if (count != seen_) {
    seen_ = count;
    if (!lost_) {
      lost_ = true;
      LOG_ERROR(uiLog(), "服务器的会话已失效(608)，重新登录。");
      emit offline();
    }
  }
  if (!lost_ || loggingIn_) return;
  // The first attempt after start() goes at once; every later one, even for a new loss, waits the
  // interval since the previous attempt began.
  if (tried_ && sinceLastTry_.elapsed() < reloginIntervalMs()) return;
  relogin();
}

void SessionKeeper::relogin() {
  const StoredLogin login = storedLogin();
  // tried_ stays unset, so while the session is lost each tick emits loginNeeded() again.
  if (login.password.empty() || login.domain.empty() || login.user.empty()) {
    emit loginNeeded();
    return;
  }
  tried_ = true;
  sinceLastTry_.start();
  loggingIn_ = true;
  background::run<bool>(
      this,
      [login] {
        IUserManager* users = OrvaUtil::userManager;
        return users && users->login(login.domain, login.user, login.password);
      },
      [this](bool ok) {
        loggingIn_ = false;
        if (!running_) return;
        if (!ok) {
          LOG_ERROR(uiLog(), "重新登录失败。");
          return;
        }
        // What failed before this login does not count against it.
        seen_ = OrvaUtil::notLoggedInReplies();
        lost_ = false;
        LOG_INFO(uiLog(), "重新登录成功。");
        emit online();
      });
}
