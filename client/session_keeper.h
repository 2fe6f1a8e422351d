#pragma once
// SessionKeeper: notices that the server no longer knows the login (a reply
// "not logged in", 608, to any request of the engine or the client) and gets
// the session back. With a remembered password it logs in again with the
// stored login, as the start does, at most once a minute, off the GUI
// thread; without one it asks the window for the login dialog. Until the
// session is back the client counts as offline: the window shows it and no
// "sync finished" is shown. The same holds while the server cannot be
// reached at all: from a request that could not connect until one is
// answered again.
//
// It lives on the GUI thread; sessionLost() may be read from any thread.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdint>

class SessionKeeper : public QObject {
  Q_OBJECT

 public:
  explicit SessionKeeper(QObject* parent = nullptr);

  // From a login to the next logout.
  void start();
  void stop();
  bool running() const { return running_; }
  // True from the first 608 after the login (or the last re-login) until
  // the session is back; also at once, before the next check, when such a
  // reply has arrived since.
  bool sessionLost() const;
  // A request could not connect and none has been answered since.
  bool serverUnreachable() const;
  // Either of the two.
  bool isOffline() const { return sessionLost() || serverUnreachable(); }
  // The shortest time between two re-logins (a minute; ORVA_RELOGIN_INTERVAL_MS).
  static int reloginIntervalMs();

 signals:
  void offline();
  void online();
  // No password is remembered: the user has to log in.
  void loginNeeded();

 private:
  void check();
  void relogin();

  QTimer timer_;
  QElapsedTimer sinceLastTry_;
  std::atomic<bool> running_{false};
  bool tried_ = false;
  bool loggingIn_ = false;
  std::atomic<bool> lost_{false};
  bool unreachable_ = false;
  std::atomic<uint64_t> seen_{0};
};
