// The settings page's object for QML, over either its own status (the narrow layout's page) or
// the home screen's (the wide frame's page), with the login-item and update rows.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>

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
  // What the page shows; `changed` tells of any change. A row is a map of key, control ("switch",
  // "timer" or "service"), title, subtitle, enabled and on.
  Q_PROPERTY(QVariantList protection READ protection NOTIFY changed)
  Q_PROPERTY(QVariantList connection READ connection NOTIFY changed)
  Q_PROPERTY(QVariantList device READ device NOTIFY changed)
  Q_PROPERTY(QString pillWord READ pillWord NOTIFY changed)
  Q_PROPERTY(QString pillColour READ pillColour NOTIFY changed)
  Q_PROPERTY(QString serviceLabel READ serviceLabel NOTIFY changed)
  Q_PROPERTY(bool serviceEnabled READ serviceEnabled NOTIFY changed)
  Q_PROPERTY(bool serviceRemoves READ serviceRemoves NOTIFY changed)
  Q_PROPERTY(QString timerLabel READ timerLabel NOTIFY changed)
  Q_PROPERTY(QVariantList timerChoices READ timerChoices NOTIFY changed)
  Q_PROPERTY(bool openAtLoginBusy READ openAtLoginBusy NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString footer READ footer NOTIFY changed)
  Q_PROPERTY(bool hasUpdate READ hasUpdate NOTIFY changed)
  Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY changed)
  Q_PROPERTY(QString updateSubtitle READ updateSubtitle NOTIFY changed)
  Q_PROPERTY(QString updateButtonLabel READ updateButtonLabel NOTIFY changed)
  Q_PROPERTY(bool updateEnabled READ updateEnabled NOTIFY changed)

 public:
  SettingsView(std::unique_ptr<SettingsSource> source, OpenAtLogin& openAtLogin,
               std::optional<AppUpdate> update, std::function<void(const std::string&)> openUrl,
               QObject* parent = nullptr);
  ~SettingsView() override;

  QVariantList protection() const { return shown().protection; }
  QVariantList connection() const { return shown().connection; }
  QVariantList device() const { return shown().device; }
  QString pillWord() const { return shown().pillWord; }
  QString pillColour() const { return shown().pillColour; }
  QString serviceLabel() const { return shown().serviceLabel; }
  bool serviceEnabled() const { return shown().serviceEnabled; }
  bool serviceRemoves() const { return shown().serviceRemoves; }
  QString timerLabel() const { return shown().timerLabel; }
  QVariantList timerChoices() const { return shown().timerChoices; }
  bool openAtLoginBusy() const { return shown().openAtLoginBusy; }
  QString error() const { return shown().error; }
  QString footer() const { return shown().footer; }
  bool hasUpdate() const { return shown().hasUpdate; }
  QString updateTitle() const { return shown().updateTitle; }
  QString updateSubtitle() const { return shown().updateSubtitle; }
  QString updateButtonLabel() const { return shown().updateButtonLabel; }
  bool updateEnabled() const { return shown().updateEnabled; }
  /// A switch row, by the key's number in its row.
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
  struct Shown {
    QVariantList protection{};
    QVariantList connection{};
    QVariantList device{};
    QString pillWord{};
    QString pillColour{};
    QString serviceLabel{};
    bool serviceEnabled = false;
    bool serviceRemoves = false;
    QString timerLabel{};
    QVariantList timerChoices{};
    bool openAtLoginBusy = false;
    QString error{};
    QString footer{};
    bool hasUpdate = false;
    QString updateTitle{};
    QString updateSubtitle{};
    QString updateButtonLabel{};
    bool updateEnabled = false;
  };
  /// What is shown, worked out at each read: the wide frame's page reads the home screen's state.
  Shown shown() const;

  std::unique_ptr<SettingsSource> source_;
  OpenAtLoginRow openAtLogin_;
  std::unique_ptr<UpdateRow> update_;
};

}  // namespace vexo::ui::views
