/*
 * Starts the client as one instance per user. If a connection to the user's runtime-folder socket
 * succeeds within 500 ms, another instance runs and this one returns -1. Otherwise the socket name
 * is taken over, and the libraries are loaded. The stored language's translation is installed, and
 * the main window runs the event loop, learning of each later launch through newInstance.
 */
#include "client/orva_app.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTextCodec>
#include <QTranslator>

#include "client/orva_util.h"
#include "client/orva_window.h"
#include "client/ui_lang.h"
#include "include/i_param_manager.h"

namespace orvaapp {

const char* const kAppStyleSheet = "QLineEdit, QLabel, QCheckBox, QComboBox, QSpinBox, QPushButton, QToolButton{font : 13px;}";

QString singleInstanceName() {
  // $XDG_RUNTIME_DIR belongs to the user alone (mode 0700), so no other
  // user can hold or reach the name.
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/orva_identify";
}

void applyAppSettings(QApplication& app) {
  app.setStyleSheet(kAppStyleSheet);
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

QString translationForStored(const std::string& stored) { return translationFile(uiLangOfStored(stored)); }

int run(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString name = singleInstanceName();
  {
    QLocalSocket socket;
    socket.connectToServer(name, QIODevice::ReadWrite);
    if (socket.waitForConnected(500)) return -1;
  }
  // Nobody answers: a name left by an instance that was killed goes.
  QLocalServer::removeServer(name);
  auto* server = new QLocalServer();
  // UserAccessOption limits the socket to the current user.
  server->setSocketOptions(QLocalServer::UserAccessOption);
  server->listen(name);

  applyAppSettings(app);
  OrvaUtil::loadModules();
  std::string stored;
  if (OrvaUtil::paramManager) {
    std::string value = OrvaUtil::paramManager->getLanguage();
    // The value is copied before freeString hands the library's string back.
    stored = value;
    OrvaUtil::paramManager->freeString(value);
  }
  auto* translator = new QTranslator();
  // A failed load leaves the translator empty, so the texts stay untranslated.
  translator->load(translationForStored(stored));
  QCoreApplication::installTranslator(translator);

  OrvaWindow window;
  window.setTranslator(translator);
  window.startNotifyThread();
  if (server) QObject::connect(server, &QLocalServer::newConnection, &window, &OrvaWindow::newInstance);
  return app.exec();
}

}  // namespace orvaapp
