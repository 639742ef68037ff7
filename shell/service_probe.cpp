// Calls the app's channel "vexo/service" once, the way the UI does, from wherever this program is
// copied to (a bundle's Contents/MacOS, as VEXO), and prints the answer: the check's text, "ok",
// or the error's code and message. Run as root, the administrator runner runs the script
// without the prompt, for the test of the installed package.
//   service_probe check|install|uninstall
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>

#include "shell/service_channel.h"
#include "ui/channels/mac_service_manager.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: service_probe check|install|uninstall\n");
    return 2;
  }
  using namespace vexo;
  shell::AdminRunner runner([](const std::vector<std::string>& command) {
    // pkexec asks nothing of root; without a polkit service here, the rest runs directly.
    return shell::runCommand(std::vector<std::string>(command.begin() + 1, command.end()));
  });
  ui::Messenger messenger;
  const std::string resources = shell::bundleResources();
  shell::ServiceChannel channel(messenger, resources, shell::installedPaths(resources), runner);
  ui::MethodChannel ui(messenger, QString::fromLatin1(ui::kServiceChannel),
                       ui::Messenger::Side::ui);
  int status = 1;
  ui.invokeMethod(QString::fromLatin1(argv[1]), {}, [&](const ui::MethodAnswer& a) {
    if (a.kind == ui::MethodAnswer::Kind::success) {
      std::printf("%s\n", a.value.isNull() ? "ok" : a.value.toString().toUtf8().constData());
      status = 0;
    } else {
      std::printf("%s: %s\n", a.code.toUtf8().constData(),
                  a.message.toString().toUtf8().constData());
    }
    app.quit();
  });
  app.exec();
  return status;
}
