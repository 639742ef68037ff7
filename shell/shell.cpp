/*
 * Claims the per-user instance before any window is built. A second launch only signals the first
 * and leaves. Otherwise the messenger comes first, then the window that uses it, then the start-up
 * hook, and last the event loop.
 */
#include "shell/shell.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "shell/single_instance.h"

namespace vexo::shell {

int runShell(int& argc, char** argv, const ShellOptions& options) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VEXO"));
  // Closing the window only hides it, so the loop must go on with no window visible.
  QApplication::setQuitOnLastWindowClosed(false);

  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string why;
  SingleInstance instance(runtime != nullptr ? runtime : "", &why);
  if (instance.role() == SingleInstance::Role::second) {
    if (instance.raiseFirst()) return 0;
    std::fprintf(stderr, "VEXO: already running, but its window could not be reached\n");
    return 1;
  }
  if (instance.role() == SingleInstance::Role::alone) {
    std::fprintf(stderr, "VEXO: %s; a second launch will not find this one\n", why.c_str());
  }

  ui::Messenger messenger;
  MainWindow window(messenger, options.root, options.prepare);
  QObject::connect(&instance, &SingleInstance::raiseRequested, &window,
                   [&window] { raiseWindow(&window); });
  if (options.started) options.started(messenger, window);
  window.show();
  return app.exec();
}

}  // namespace vexo::shell
