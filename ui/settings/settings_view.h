// The settings page's object for QML, over either its own status (the narrow layout's page) or
// the home screen's (the wide frame's page), with the login-item and update rows.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantMap>

#include <memory>

#include "ui/settings/settings_page.h"

namespace vexo::ui {
class HomeScreen;
}

namespace vexo::ui::views {

/// Where the page's status comes from and where its changes go.
class SettingsSource {
 public:
  virtual ~SettingsSource() = default;
  /// The inputs without the login item's fields, which the view adds.
  virtual SettingsInputs inputs() const = 0;
  virtual std::optional<std::string> error() const = 0;
  virtual void change(SettingKey key, bool on) = 0;
  virtual void setDisconnectAfter(std::optional<std::chrono::minutes> after) = 0;
  virtual void installService() = 0;
  virtual void removeService() = 0;
  std::function<void()> changed;
};

/// The narrow page: its own status, read when it opens.
std::unique_ptr<SettingsSource> ownSettings(DaemonClient& daemon, ServiceManager& services,
                                            std::string checkHost);
/// The wide frame's page: the home screen's status and actions.
std::unique_ptr<SettingsSource> homeSettings(HomeScreen& home, std::string checkHost);

class SettingsView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the home screen")
  Q_PROPERTY(QVariantMap state READ state NOTIFY changed)

 public:
  SettingsView(std::unique_ptr<SettingsSource> source, OpenAtLogin& openAtLogin,
               std::optional<AppUpdate> update, std::function<void(const std::string&)> openUrl,
               QObject* parent = nullptr);
  ~SettingsView() override;

  QVariantMap state() const;
  /// A switch row, by the key's number in the rows of `state`.
  Q_INVOKABLE void change(int key, bool on);
  /// The timer menu's choice: whole minutes, or a negative number for never.
  Q_INVOKABLE void setDisconnectAfter(int minutes);
  Q_INVOKABLE void serviceButton();
  Q_INVOKABLE void updateButton();
  /// Closing the page (the narrow layout's back button).
  Q_INVOKABLE void close();

 signals:
  void changed();
  void closed();

 private:
  SettingsInputs inputs() const;

  std::unique_ptr<SettingsSource> source_;
  OpenAtLoginRow openAtLogin_;
  std::unique_ptr<UpdateRow> update_;
};

}  // namespace vexo::ui::views
