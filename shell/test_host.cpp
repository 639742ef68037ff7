// The application as VEXO runs it, with a stand-in for the UI's start-up: the UI's tray end
// sends what the test writes on standard input, one status per line (tab-separated state,
// title, detail, action; "~" for none), and a "toggle" from the tray shows "Toggled N".
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <memory>

#include "shell/shell.h"
#include "ui/channels/native_tray.h"

namespace {

std::optional<std::string> field(const QStringList& fields, int i) {
  if (i >= fields.size() || fields[i] == QLatin1String("~")) return std::nullopt;
  return fields[i].toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<vexo::ui::NativeTray> tray;
  std::unique_ptr<QSocketNotifier> input;
  int toggles = 0;
  vexo::shell::ShellOptions options;
  options.started = [&](vexo::ui::Messenger& messenger, vexo::shell::MainWindow&) {
    tray = std::make_unique<vexo::ui::NativeTray>(messenger);
    tray->onToggle = [&] {
      ++toggles;
      tray->show({"connected", "Toggled " + std::to_string(toggles), std::nullopt, "Disconnect"});
    };
    // Both go before the messenger and the application do.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] {
      input.reset();
      tray.reset();
    });
    input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(input.get(), &QSocketNotifier::activated, [&] {
      static std::string pending;
      char buf[1024];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) {
        input->setEnabled(false);
        return;
      }
      pending.append(buf, size_t(n));
      for (size_t lf; (lf = pending.find('\n')) != std::string::npos;) {
        const QStringList f =
            QString::fromStdString(pending.substr(0, lf)).split(QLatin1Char('\t'));
        pending.erase(0, lf + 1);
        tray->show({f.value(0).toStdString(), f.value(1).toStdString(), field(f, 2), field(f, 3)});
      }
    });
  };
  return vexo::shell::runShell(argc, argv, options);
}
