// One setting of the desktop's settings portal (org.freedesktop.portal.Settings on the session
// bus): read without waiting for the answer, then followed as the desktop changes it.
#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

namespace vexo::ui {

class PortalSetting : public QObject {
  Q_OBJECT

 public:
  /// Asks `bus` for the setting `key` of `group` (a portal namespace such as
  /// "org.freedesktop.appearance"); a bus that is not connected leaves the value unknown.
  PortalSetting(const QDBusConnection& bus, QString group, QString key, QObject* parent = nullptr);

  /// The value once the portal has answered or reported a change; invalid while unknown, also
  /// when there is no portal or it lacks the setting.
  const QVariant& value() const { return value_; }

 signals:
  void changed();

 private slots:
  void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void take(const QVariant& value);

  QString group_;
  QString key_;
  QVariant value_;
  bool heardChange_ = false;
};

}  // namespace vexo::ui
