/*
 * Outgoing calls pass no reply callback, so a caller does not learn whether the shell handled
 * them. The incoming handler is in place from construction to destruction and looks at onToggle
 * only when a call arrives, so the action may be set or changed later.
 */
#include "ui/channels/native_tray.h"

#include <QVariantMap>

namespace vexo::ui {
namespace {

// An absent text becomes an invalid QVariant, so the key stays in the update with no value instead
// of an empty string.
QVariant optionalText(const std::optional<std::string>& s) {
  return s ? QVariant(QString::fromStdString(*s)) : QVariant();
}

}  // namespace

NativeTray::NativeTray(Messenger& messenger)
    : channel_(messenger, QString::fromLatin1(kTrayChannel), Messenger::Side::ui) {
  channel_.setMethodCallHandler([this](const QString& method, const QVariant&, const Reply& reply) {
    if (method == QLatin1String("toggle") && onToggle) {
      // A copy: the action may clear or replace onToggle while it runs.
      auto toggle = onToggle;
      toggle();
    }
    // Also reached for an unknown method or an unset onToggle, and only after the action has
    // returned.
    reply(MethodAnswer::success());
  });
}

NativeTray::~NativeTray() {
  // The handler captured this, so it is removed before the channel and the object go away.
  channel_.setMethodCallHandler({});
}

void NativeTray::show(const TrayStatus& status) {
  QVariantMap update;
  update.insert(QStringLiteral("state"), QString::fromStdString(status.state));
  update.insert(QStringLiteral("title"), QString::fromStdString(status.title));
  update.insert(QStringLiteral("detail"), optionalText(status.detail));
  update.insert(QStringLiteral("action"), optionalText(status.action));
  channel_.invokeMethod(QStringLiteral("update"), update);
}

void NativeTray::quit() {
  channel_.invokeMethod(QStringLiteral("quit"));
}

void NativeTray::bringToFront() {
  channel_.invokeMethod(QStringLiteral("front"));
}

}  // namespace vexo::ui
