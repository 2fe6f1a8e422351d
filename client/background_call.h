#pragma once
// Blocking work of the client (server requests: the update check, the space
// figures, the server's pages, the logout) runs on the client's request pool,
// never on the GUI thread, so that the windows repaint and the tray menu
// opens while a server is slow or never answers. The result comes back to
// the GUI thread as a call of `done`, made only while `context` still exists.
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <utility>

namespace background {

// The pool of the client's requests.
QThreadPool& requestPool();
// Waits until every request of the pool has ended; the GUI keeps handling
// its events meanwhile. Used at quit, before the libraries are released.
void waitForRequests();

template <typename T>
void run(QObject* context, std::function<T()> work, std::function<void(T)> done) {
  auto* watcher = new QFutureWatcher<T>(context);
  QObject::connect(watcher, &QFutureWatcher<T>::finished, context, [watcher, done] {
    watcher->deleteLater();
    if (done) done(watcher->result());
  });
  watcher->setFuture(QtConcurrent::run(&requestPool(), std::move(work)));
}

// For work without a result.
inline void run(QObject* context, std::function<void()> work, std::function<void()> done = nullptr) {
  run<bool>(
      context,
      [work] {
        work();
        return true;
      },
      [done](bool) {
        if (done) done();
      });
}

}  // namespace background
