/*
 * The request pool is built once, on first use, with at most four threads, and is never deleted;
 * waitForRequests drains it while still pumping events.
 */
#include "client/background_call.h"

#include <QCoreApplication>

namespace background {

QThreadPool& requestPool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(4);
    return p;
  }();
  return *pool;
}

void waitForRequests() {
  QThreadPool& pool = requestPool();
  while (!pool.waitForDone(20))
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
}

}  // namespace background
