#pragma once
// LoginThread: sends the login to the server through the user manager, off
// the GUI thread, so that the login window stays responsive. On success it
// stores the user id in the parameter store and in the client's login state
// before it emits success(); on failure it emits the user manager's error.
// One object is reused for every login.
#include <QMutex>
#include <QString>
#include <QThread>

class LoginThread : public QThread {
  Q_OBJECT

 public:
  explicit LoginThread(QObject* parent = nullptr);

  // Copies the three texts for the next run. While a login runs its texts
  // stay as they are (false): the running login keeps the data it started with.
  bool setLoginInfo(const QString& domain, const QString& user, const QString& password);

 signals:
  void success();
  void failure(int errorCode);

 protected:
  void run() override;

 private:
  QMutex lock_;
  QString domain_;
  QString user_;
  QString password_;
};
