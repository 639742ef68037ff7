// The one main window: it hosts the UI's root view and holds the three channels for the life of
// the process. Closing it only hides it.
#pragma once

#include <QQuickView>
#include <functional>
#include <memory>

#include "shell/admin_runner.h"
#include "shell/login_channel.h"
#include "shell/service_channel.h"
#include "shell/tray_controller.h"

namespace vexo::shell {

class MainWindow : public QQuickView {
  Q_OBJECT
 public:
  /// Sets the window up (size, title, background, centred) and creates the channels on
  /// `messenger`; `root` is the QML file of the UI's root view.
  MainWindow(ui::Messenger& messenger, const QUrl& root,
             const std::function<void(QQmlEngine&)>& prepare = {});
  ~MainWindow() override;

  TrayController& tray() { return *tray_; }

 protected:
  bool event(QEvent* event) override;

 private:
  AdminRunner admin_;
  std::unique_ptr<ServiceChannel> serviceChannel_;
  std::unique_ptr<TrayController> tray_;
  std::unique_ptr<LoginChannel> login_;
};

}  // namespace vexo::shell
