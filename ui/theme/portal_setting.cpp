#include "ui/theme/portal_setting.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace vexo::ui {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

// Read answers a variant that holds the value in a further variant; changes carry it once.
QVariant unwrapped(QVariant v) {
  while (v.metaType() == QMetaType::fromType<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
  return v;
}

}  // namespace

PortalSetting::PortalSetting(const QDBusConnection& bus, QString group, QString key,
                             QObject* parent)
    : QObject(parent), group_(std::move(group)), key_(std::move(key)) {
  if (!bus.isConnected()) return;
  // The slot's argument type must be known by name before the signal is connected, or the
  // signal is matched but never delivered.
  qRegisterMetaType<QDBusVariant>();
  QDBusConnection(bus).connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                               SLOT(settingChanged(QString, QString, QDBusVariant)));
  QDBusMessage read =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
  read << group_ << key_;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusMessage answer = w->reply();
    // A change heard meanwhile is newer than this answer.
    if (heardChange_ || answer.type() != QDBusMessage::ReplyMessage) return;
    take(unwrapped(answer.arguments().value(0)));
  });
}

void PortalSetting::settingChanged(const QString& group, const QString& key,
                                   const QDBusVariant& value) {
  if (group != group_ || key != key_) return;
  heardChange_ = true;
  take(unwrapped(value.variant()));
}

void PortalSetting::take(const QVariant& value) {
  if (value == value_ && value.metaType() == value_.metaType()) return;
  value_ = value;
  emit changed();
}

}  // namespace vexo::ui
