// The widget application the shell's tests need (the tray's menu is a widget), made before
// anything else asks for an application object.
#pragma once

#include <QApplication>

#include "testing/qt_loop.h"

namespace vexo::shell::testing {

inline void guiApp() {
  static int argc = 1;
  static char name[] = "shell-test";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
}

}  // namespace vexo::shell::testing
