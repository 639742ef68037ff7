// For tests: a private D-Bus session (its own dbus-daemon) and a settings portal on it that
// answers Read from a table and announces changes as the desktop's portal does.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>
#include <map>
#include <utility>

#include "testing/qt_loop.h"

namespace vexo::ui::testing {

class PrivateBus {
 public:
  PrivateBus() {
    daemon_.start(QStringLiteral("/usr/bin/dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000)) return;
    vexo::testing::spinUntil(
        [&] { return daemon_.canReadLine() || daemon_.state() != QProcess::Running; });
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.terminate();
    if (!daemon_.waitForFinished(3000)) daemon_.kill();
    daemon_.waitForFinished(3000);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool running() const { return !address_.isEmpty(); }
  /// A new connection to the bus, as another process would have.
  QDBusConnection connect(const QString& name) {
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

class FakePortal : public QDBusVirtualObject {
 public:
  static constexpr const char* kService = "org.freedesktop.portal.Desktop";
  static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kInterface = "org.freedesktop.portal.Settings";

  /// Serves as the portal on `bus`; false when the name or the object cannot be had.
  bool serve(QDBusConnection bus) {
    bus_ = bus;
    return bus.registerService(QString::fromLatin1(kService)) &&
           bus.registerVirtualObject(QString::fromLatin1(kPath), this);
  }
  /// Sets a setting without telling anyone, as before the app starts.
  void set(const QString& group, const QString& key, const QVariant& value) {
    QMutexLocker lock(&mutex_);
    settings_[{group, key}] = value;
  }
  /// Sets a setting and announces it with SettingChanged.
  void change(const QString& group, const QString& key, const QVariant& value) {
    set(group, key, value);
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                   QStringLiteral("SettingChanged"));
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    bus_.send(signal);
  }
  int reads() const {
    QMutexLocker lock(&mutex_);
    return reads_;
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String(kInterface) ||
        message.member() != QLatin1String("Read")) {
      return false;
    }
    QMutexLocker lock(&mutex_);
    ++reads_;
    const auto found = settings_.find(
        {message.arguments().value(0).toString(), message.arguments().value(1).toString()});
    if (found == settings_.end()) {
      connection.send(message.createErrorReply(
          QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("not found")));
      return true;
    }
    // Read wraps the value in a second variant.
    const QVariant inner = QVariant::fromValue(QDBusVariant(found->second));
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
    return true;
  }

 private:
  QDBusConnection bus_{QString()};
  mutable QMutex mutex_;
  std::map<std::pair<QString, QString>, QVariant> settings_;
  int reads_ = 0;
};

}  // namespace vexo::ui::testing
