/*
 * Keeps a tray icon and its menu in step with what the UI sends, and passes clicks back. Calls
 * from the channel enter handle(), which turns them into show(), openWindow() or a quit and
 * replies once on each path. The action item goes the other way, as a "toggle" call. Only show()
 * changes the icon, the variable items and `state_`, so the constructor uses it for the starting
 * look too.
 */
#include "shell/tray_controller.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QTimer>
#include <QVariantMap>

#include "shell/tray_icon.h"
#include "ui/channels/native_tray.h"

namespace vexo::shell {
namespace {

// A missing key and a value of another type both give nullopt, so a number under "state" ends as
// "disconnected". An empty string counts as present.
std::optional<QString> textEntry(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QLatin1String(key));
  if (v.typeId() != QMetaType::QString) return std::nullopt;
  return v.toString();
}

QAction* disabledItem(QMenu& menu, bool bold) {
  QAction* item = menu.addAction(QString());
  item->setEnabled(false);
  if (bold) {
    QFont font = menu.font();
    font.setWeight(QFont::DemiBold);
    item->setFont(font);
  }
  return item;
}

}  // namespace

void raiseWindow(QWindow* window) {
  if (window == nullptr) return;
  if (window->windowStates() & Qt::WindowMinimized) window->showNormal();
  window->show();
  window->raise();
  window->requestActivate();
}

TrayController::TrayController(ui::Messenger& messenger, QWindow* window, QObject* parent)
    : QObject(parent),
      channel_(messenger, QString::fromLatin1(ui::kTrayChannel), ui::Messenger::Side::host),
      window_(window) {
  title_ = disabledItem(menu_, true);
  detail_ = disabledItem(menu_, false);
  menu_.addSeparator();
  action_ = menu_.addAction(QString());
  connect(action_, &QAction::triggered, this, &TrayController::toggle);
  connect(menu_.addAction(QStringLiteral("Open VEXO")), &QAction::triggered, this,
          &TrayController::openWindow);
  menu_.addSeparator();
  QAction* quit = menu_.addAction(QStringLiteral("Quit VEXO"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // Queued, so the menu finishes handling the click before the application is told to quit.
  connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

  icon_.setToolTip(QStringLiteral("VEXO"));
  icon_.setContextMenu(&menu_);
  show(QStringLiteral("disconnected"), QStringLiteral("VEXO"), std::nullopt, std::nullopt);
  icon_.show();
  channel_.setMethodCallHandler(
      [this](const QString& method, const QVariant& arguments, const ui::Reply& reply) {
        handle(method, arguments, reply);
      });
}

TrayController::~TrayController() {
  // The handler captures `this`, so it is taken off the channel before the members are destroyed.
  channel_.setMethodCallHandler({});
}

void TrayController::show(const QString& state, const QString& title,
                          const std::optional<QString>& detail,
                          const std::optional<QString>& action) {
  state_ = state;
  const QPalette palette = QGuiApplication::palette();
  const QColor label = palette.color(QPalette::WindowText);
  QColor tertiary = label;
  tertiary.setAlphaF(0.26f);
  const QColor bar = stateColour(state, tertiary);
  QIcon icon;
  // One pixmap of 17 by 15 pixels and one of 33 by 30, so Qt has a sharp image for normal and
  // double-density screens.
  for (double scale : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(logoImage(label, bar, scale)));
  icon_.setIcon(icon);

  title_->setText(title);
  detail_->setText(detail.value_or(QString()));
  detail_->setVisible(detail.has_value());
  action_->setText(action.value_or(QString()));
  action_->setVisible(action.has_value());
}

void TrayController::openWindow() {
  // The QPointer turns null once the window is destroyed, and raiseWindow() then does nothing.
  raiseWindow(window_);
}

void TrayController::toggle() {
  channel_.invokeMethod(QStringLiteral("toggle"));
}

void TrayController::handle(const QString& method, const QVariant& arguments,
                            const ui::Reply& reply) {
  if (method == QLatin1String("update")) {
    // Refused before show() runs, so a malformed update leaves the current look as it was.
    if (arguments.typeId() != QMetaType::QVariantMap)
      return reply(ui::MethodAnswer::notImplemented());
    const QVariantMap map = arguments.toMap();
    // An update replaces the whole look and is not merged into it: a key left out returns to its
    // default or hides its item.
    show(textEntry(map, "state").value_or(QStringLiteral("disconnected")),
         textEntry(map, "title").value_or(QStringLiteral("VEXO")), textEntry(map, "detail"),
         textEntry(map, "action"));
    return reply(ui::MethodAnswer::success());
  }
  if (method == QLatin1String("front")) {
    openWindow();
    return reply(ui::MethodAnswer::success());
  }
  if (method == QLatin1String("quit")) {
    // The answer is posted first, so the UI has it before the loop ends.
    reply(ui::MethodAnswer::success());
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return;
  }
  reply(ui::MethodAnswer::notImplemented());
}

}  // namespace vexo::shell
