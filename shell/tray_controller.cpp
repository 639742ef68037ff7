/*
 * Keeps the tray icon and its menu in step with the state the UI sends over the tray channel. An
 * "update" call passes through handle() to show(), which stores the state, redraws the icon and
 * sets the menu's texts; a change of the desktop's colour scheme redraws from the stored state. In
 * the other direction the menu's action item only sends "toggle" and changes nothing itself. The
 * constructor builds the items and shows a disconnected state before it installs the channel
 * handler, since show() needs them.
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

// A missing key and a value of another type both give nullopt: the number 5 is not turned into
// "5". An empty string still counts as a value.
std::optional<QString> textEntry(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QLatin1String(key));
  if (v.typeId() != QMetaType::QString) return std::nullopt;
  return v.toString();
}

// The menu owns the item, whose text stays empty until show() sets it.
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

// The disabled items are the title and the detail, which must stay readable: the style's
// disabled grey is too faint on the menu, so it is taken towards the ink until it reaches 4.5:1
// on both backgrounds a style may paint the menu with.
void makeDisabledTextReadable(QMenu& menu) {
  QPalette palette = menu.palette();
  const QColor ink = palette.color(QPalette::Active, QPalette::WindowText);
  const QColor grey = palette.color(QPalette::Disabled, QPalette::WindowText);
  auto readable = [&](const QColor& c) {
    return contrastRatio(c, palette.color(QPalette::Active, QPalette::Window)) >= 4.5 &&
           contrastRatio(c, palette.color(QPalette::Active, QPalette::Base)) >= 4.5;
  };
  QColor text = grey;
  // Each step mixes afresh from the original grey: a channel going from 0.6 to 0.0 is 0.42 at step
  // 3. A grey that already reads well is kept, and step 10 is the ink itself, even if that falls
  // short.
  for (int step = 1; step <= 10 && !readable(text); ++step) {
    const qreal t = step / 10.0;
    text = QColor::fromRgbF(grey.redF() + (ink.redF() - grey.redF()) * t,
                            grey.greenF() + (ink.greenF() - grey.greenF()) * t,
                            grey.blueF() + (ink.blueF() - grey.blueF()) * t);
  }
  // Styles differ in the role they draw menu text with, so all three are set, for the disabled
  // group only; enabled items keep their colours.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, text);
  }
  menu.setPalette(palette);
}

}  // namespace

void raiseWindow(QWindow* window) {
  // A null window is allowed and makes opening it do nothing.
  if (window == nullptr) return;
  if (window->windowStates() & Qt::WindowMinimized) window->showNormal();
  window->show();
  window->raise();
  window->requestActivate();
}

TrayController::TrayController(ui::Messenger& messenger, QWindow* window,
                               const QDBusConnection& bus, QObject* parent)
    : QObject(parent),
      channel_(messenger, QString::fromLatin1(ui::kTrayChannel), ui::Messenger::Side::host),
      window_(window),
      colorScheme_(bus, QStringLiteral("org.freedesktop.appearance"),
                   QStringLiteral("color-scheme")) {
  makeDisabledTextReadable(menu_);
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
  // Queued, so the quit runs from the event loop after the menu has finished handling the click.
  connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

  connect(&colorScheme_, &ui::PortalSetting::changed, this, &TrayController::drawIcon);
  icon_.setToolTip(QStringLiteral("VEXO"));
  icon_.setContextMenu(&menu_);
  show(QStringLiteral("disconnected"), QStringLiteral("VEXO"), std::nullopt, std::nullopt);
  // Without a display there is no panel; Qt's X11 tray code would only warn. A real display
  // gets the icon even before its panel starts, which Qt then docks into.
  const QString platform = QGuiApplication::platformName();
  const bool headless =
      platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
  // A headless platform still gets the icon when a tray is available, for example through a
  // status-notifier watcher on the session bus.
  if (!headless || QSystemTrayIcon::isSystemTrayAvailable()) icon_.show();
  channel_.setMethodCallHandler(
      [this](const QString& method, const QVariant& arguments, const ui::Reply& reply) {
        handle(method, arguments, reply);
      });
}

TrayController::~TrayController() {
  // The handler captures this object, so it is removed before the members it uses are destroyed.
  channel_.setMethodCallHandler({});
}

void TrayController::show(const QString& state, const QString& title,
                          const std::optional<QString>& detail,
                          const std::optional<QString>& action) {
  // Must come before drawIcon(), which takes the bar's colour from the stored state.
  state_ = state;
  drawIcon();

  title_->setText(title);
  detail_->setText(detail.value_or(QString()));
  // An empty detail would be an empty row under the title.
  detail_->setVisible(detail.has_value() && !detail->isEmpty());
  action_->setText(action.value_or(QString()));
  // Without an action the item is hidden, so there is nothing to toggle from the menu.
  action_->setVisible(action.has_value());
}

void TrayController::drawIcon() {
  const QColor label = labelColour(darkPanel(colorScheme_.value(), QGuiApplication::palette()));
  QColor tertiary = label;
  tertiary.setAlphaF(0.26f);
  const QColor bar = stateColour(state_, tertiary);
  QIcon icon;
  // Images at single and double scale let the icon stay sharp on dense displays.
  for (double scale : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(logoImage(label, bar, scale)));
  icon_.setIcon(icon);
}

void TrayController::openWindow() {
  raiseWindow(window_);
}

void TrayController::toggle() {
  channel_.invokeMethod(QStringLiteral("toggle"));
}

// Each path replies exactly once, so the caller is not left waiting.
void TrayController::handle(const QString& method, const QVariant& arguments,
                            const ui::Reply& reply) {
  if (method == QLatin1String("update")) {
    // Arguments that are not a map leave the icon and menu as they were.
    if (arguments.typeId() != QMetaType::QVariantMap)
      return reply(ui::MethodAnswer::notImplemented());
    const QVariantMap map = arguments.toMap();
    // Absent entries do not keep their earlier values: a map with just the state "connected" sets
    // the title to "VEXO" and hides detail and action.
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
    // The zero timer lets this handler return first and quits on a later turn of the loop.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return;
  }
  reply(ui::MethodAnswer::notImplemented());
}

}  // namespace vexo::shell
