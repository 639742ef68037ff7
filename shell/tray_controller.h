// The tray: an icon in the state's colour and a menu with the title, the detail, the power
// button's action, "Open VEXO" and "Quit VEXO", driven by the UI over the channel "vexo/tray".
#pragma once

#include <QDBusConnection>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>
#include <optional>

#include "ui/channels/method_channel.h"
#include "ui/theme/portal_setting.h"

namespace vexo::shell {

/// The menu's items are made once and changed in place, so an update never replaces a menu the
/// user has open. The logo follows the panel's light or dark look, read from the desktop's
/// colour scheme on `bus`. Main thread only.
class TrayController : public QObject {
  Q_OBJECT
 public:
  TrayController(ui::Messenger& messenger, QWindow* window,
                 const QDBusConnection& bus = QDBusConnection::sessionBus(),
                 QObject* parent = nullptr);
  ~TrayController() override;

  void show(const QString& state, const QString& title, const std::optional<QString>& detail,
            const std::optional<QString>& action);
  /// Brings the window back and to the front.
  void openWindow();
  /// Sends "toggle" to the UI.
  void toggle();

  QSystemTrayIcon& icon() { return icon_; }
  QMenu& menu() { return menu_; }
  /// The state whose colour the icon shows.
  const QString& state() const { return state_; }

 private:
  void handle(const QString& method, const QVariant& arguments, const ui::Reply& reply);
  void drawIcon();

  ui::MethodChannel channel_;
  QPointer<QWindow> window_;
  QSystemTrayIcon icon_;
  QMenu menu_;
  QAction* title_;
  QAction* detail_;
  QAction* action_;
  QString state_;
  ui::PortalSetting colorScheme_;
};

/// Brings `window` back, to the front and into focus.
void raiseWindow(QWindow* window);

}  // namespace vexo::shell
