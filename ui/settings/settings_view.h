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

  QVariantList protection() const { return shown_.protection; }
  QVariantList connection() const { return shown_.connection; }
  QVariantList device() const { return shown_.device; }
  QString pillWord() const { return shown_.pillWord; }
  QString pillColour() const { return shown_.pillColour; }
  QString serviceLabel() const { return shown_.serviceLabel; }
  bool serviceEnabled() const { return shown_.serviceEnabled; }
  bool serviceRemoves() const { return shown_.serviceRemoves; }
  QString timerLabel() const { return shown_.timerLabel; }
  QVariantList timerChoices() const { return shown_.timerChoices; }
  bool openAtLoginBusy() const { return shown_.openAtLoginBusy; }
  QString error() const { return shown_.error; }
  QString footer() const { return shown_.footer; }
  bool hasUpdate() const { return shown_.hasUpdate; }
  QString updateTitle() const { return shown_.updateTitle; }
  QString updateSubtitle() const { return shown_.updateSubtitle; }
  QString updateButtonLabel() const { return shown_.updateButtonLabel; }
  bool updateEnabled() const { return shown_.updateEnabled; }
  /// A switch row, by the key's number in its row.
  Q_INVOKABLE void change(int key, bool on);
  /// The timer menu's choice: whole minutes, or a negative number for never.
  Q_INVOKABLE void setDisconnectAfter(int minutes);
  Q_INVOKABLE void serviceButton();
  Q_INVOKABLE void updateButton();
  /// The home screen changed: the rows read their source again and the update row follows the
  /// screen's update (a version already shown keeps its row's state).
  void follow(const std::optional<AppUpdate>& update);
  /// Closing the page (the narrow layout's back button).
  Q_INVOKABLE void close();

 signals:
  void changed();
  void closed();

 private:
  SettingsInputs inputs() const;
  void setUpdate(const std::optional<AppUpdate>& update);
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
    bool operator==(const Shown&) const = default;
  };
  Shown build() const;
  /// Works out what is shown and tells of it only when it differs, so that an unchanged status
  /// leaves the page's rows alone.
  void refresh();

  std::unique_ptr<SettingsSource> source_;
  OpenAtLoginRow openAtLogin_;
  std::function<void(const std::string&)> openUrl_;
  std::unique_ptr<UpdateRow> update_;
  Shown shown_;
};

}  // namespace vexo::ui::views
