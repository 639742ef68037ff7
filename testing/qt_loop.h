// A Qt application object for tests that need an event loop, and a bounded loop that runs until
// a condition holds.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace vexo::testing {

/// The process's application object, made on first use (a QCoreApplication unless the test
/// program made its own first).
inline QCoreApplication& qtApp() {
  static int argc = 1;
  static char name[] = "vexo-test";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  return *QCoreApplication::instance();
}

/// Runs the event loop until `pred` holds or `bound_ms` have passed; whether it held.
template <class Pred>
bool spinUntil(Pred pred, int bound_ms = 5000) {
  qtApp();
  QDeadlineTimer deadline(bound_ms);
  while (!pred()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
    if (!pred()) QThread::msleep(1);
  }
  return true;
}

/// Runs the posted events once, so that everything queued so far is delivered.
inline void spinOnce() {
  qtApp();
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

}  // namespace vexo::testing
