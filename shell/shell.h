// The application: one process that hosts the UI in the main window, with the tray, the three
// channels, and one instance per user.
#pragma once

#include <QQmlEngine>
#include <QUrl>
#include <functional>

#include "shell/main_window.h"

namespace vexo::shell {

struct ShellOptions {
  QUrl root = QUrl(QStringLiteral("qrc:/vexo/shell/Placeholder.qml"));  // the UI's root view
  /// Runs on the window's engine before the root view is loaded (the UI's QML modules).
  std::function<void(QQmlEngine&)> prepare;
  /// Runs once the window and the channels exist, before the loop starts (the UI's start-up).
  /// What it makes on the messenger must be gone by the end of the loop (aboutToQuit).
  std::function<void(ui::Messenger&, MainWindow&)> started;
};

/// Runs the application and gives its exit status. A second launch raises the first one's window
/// and returns 0 at once.
int runShell(int& argc, char** argv, const ShellOptions& options = {});

}  // namespace vexo::shell
