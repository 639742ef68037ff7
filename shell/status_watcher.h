// A minimal status-notifier watcher with a host, for tests: enough for Qt's tray icons to
// register on a private session bus.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

namespace vexo::shell {

class StatusWatcher : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

 public:
  /// Takes the watcher's name on `connection` and serves its object there.
  bool serve(QDBusConnection& connection) {
    return connection.registerService("org.kde.StatusNotifierWatcher") &&
           connection.registerObject("/StatusNotifierWatcher", this,
                                     QDBusConnection::ExportAllSlots |
                                         QDBusConnection::ExportAllProperties |
                                         QDBusConnection::ExportAllSignals);
  }
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList items() const { return items_; }

 public slots:
  void RegisterStatusNotifierItem(const QString& service) {
    // An item may give its object path instead of its bus name.
    const QString name = service.startsWith('/') ? message().service() : service;
    if (!items_.contains(name)) items_ << name;
    emit StatusNotifierItemRegistered(name);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierHostRegistered();

 private:
  QStringList items_;
};

}  // namespace vexo::shell
