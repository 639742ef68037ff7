// VEXO: the application executable: the shell's window hosting the UI.
#include "shell/shell.h"
#include "ui/app/ui_main.h"

int main(int argc, char** argv) {
  vexo::shell::ShellOptions options;
  options.root = vexo::ui::app::rootView();
  options.prepare = vexo::ui::app::prepareEngine;
  options.started = [](vexo::ui::Messenger& messenger, vexo::shell::MainWindow& window) {
    vexo::ui::app::startUi(messenger, window);
  };
  return vexo::shell::runShell(argc, argv, options);
}
