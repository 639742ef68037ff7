// The home screen's object for QML: its state as one map (the look, the power button, the
// status block, the notes, the sidebar) and its operations; the dialogs and pages it opens reach
// QML as signals carrying their own objects.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include "ui/account/account_view.h"
#include "ui/home/home_layout.h"
#include "ui/home/home_screen.h"
#include "ui/settings/settings_view.h"

namespace vexo::ui::views {

class HomeView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  // What the screen shows, worked out once for each change of the screen; `changed` tells of
  // it. A text that may be missing is empty then, a missing map undefined; the location buttons are
  // maps of label, flag, accessibleName and id, a note one of text, icon, warning, action,
  // actionLabel and actionEnabled.
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString detail READ detail NOTIFY changed)
  Q_PROPERTY(int power READ power NOTIFY changed)
  Q_PROPERTY(QString powerLabel READ powerLabel NOTIFY changed)
  Q_PROPERTY(bool powerEnabled READ powerEnabled NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool serviceDown READ serviceDown NOTIFY changed)
  Q_PROPERTY(int page READ page NOTIFY changed)
  Q_PROPERTY(bool expired READ expired NOTIFY changed)
  Q_PROPERTY(QVariantList notes READ notes NOTIFY changed)
  Q_PROPERTY(bool locationPart READ locationPart NOTIFY changed)
  Q_PROPERTY(QVariant location READ location NOTIFY changed)
  Q_PROPERTY(QVariant country READ country NOTIFY changed)
  Q_PROPERTY(QString serverHost READ serverHost NOTIFY changed)
  Q_PROPERTY(QString clock READ clock NOTIFY changed)
  Q_PROPERTY(QString disconnectsIn READ disconnectsIn NOTIFY changed)
  Q_PROPERTY(QString serviceButton READ serviceButton NOTIFY changed)
  Q_PROPERTY(bool serviceButtonEnabled READ serviceButtonEnabled NOTIFY changed)
  Q_PROPERTY(bool addTimeShown READ addTimeShown NOTIFY changed)
  Q_PROPERTY(QString serviceError READ serviceError NOTIFY changed)
  Q_PROPERTY(bool tryAgainShown READ tryAgainShown NOTIFY changed)
  Q_PROPERTY(bool tryAgainEnabled READ tryAgainEnabled NOTIFY changed)
  Q_PROPERTY(QVariant exposure READ exposure NOTIFY changed)
  Q_PROPERTY(QVariant connectTo READ connectTo NOTIFY changed)
  Q_PROPERTY(QString sidebarDot READ sidebarDot NOTIFY changed)
  Q_PROPERTY(bool sidebarPulse READ sidebarPulse NOTIFY changed)
  Q_PROPERTY(QString sidebarTitle READ sidebarTitle NOTIFY changed)
  Q_PROPERTY(QString sidebarDetail READ sidebarDetail NOTIFY changed)
  Q_PROPERTY(QString maker READ maker NOTIFY changed)
  Q_PROPERTY(
      vexo::ui::views::SettingsView* wideSettings READ wideSettings NOTIFY wideSettingsChanged)
  Q_PROPERTY(vexo::ui::views::AccountView* wideAccount READ wideAccount NOTIFY wideAccountChanged)
  /// How the status title changes, in milliseconds: the old one leaves, the new one enters.
  Q_PROPERTY(int titleLeaveDuration READ titleLeaveDuration CONSTANT)
  Q_PROPERTY(int titleEnterDuration READ titleEnterDuration CONSTANT)

 public:
  /// The wide layout's pages, as the sidebar selects them.
  enum Page {
    HomePage = static_cast<int>(ui::HomePage::home),
    SettingsPage = static_cast<int>(ui::HomePage::settings),
    AccountPage = static_cast<int>(ui::HomePage::account),
  };
  Q_ENUM(Page)

  HomeView(const UiClients& clients, const UiRuntime& runtime, QObject* parent = nullptr);
  ~HomeView() override;

  /// The dialogs the screen opens through this view.
  HomeDialogs dialogs();
  /// Binds the view to its screen; `detach` before the screen goes.
  void attach(HomeScreen* screen);
  void detach();
  HomeScreen* screen() const { return screen_; }

  QString title() const { return shown_.title; }
  QString detail() const { return shown_.detail; }
  int power() const { return shown_.power; }
  QString powerLabel() const { return shown_.powerLabel; }
  bool powerEnabled() const { return shown_.powerEnabled; }
  bool busy() const { return shown_.busy; }
  bool serviceDown() const { return shown_.serviceDown; }
  int page() const { return shown_.page; }
  bool expired() const { return shown_.expired; }
  QVariantList notes() const { return shown_.notes; }
  bool locationPart() const { return shown_.locationPart; }
  QVariant location() const { return shown_.location; }
  QVariant country() const { return shown_.country; }
  QString serverHost() const { return shown_.serverHost; }
  QString clock() const { return shown_.clock; }
  QString disconnectsIn() const { return shown_.disconnectsIn; }
  QString serviceButton() const { return shown_.serviceButton; }
  bool serviceButtonEnabled() const { return shown_.serviceButtonEnabled; }
  bool addTimeShown() const { return shown_.addTimeShown; }
  QString serviceError() const { return shown_.serviceError; }
  bool tryAgainShown() const { return shown_.tryAgainShown; }
  bool tryAgainEnabled() const { return shown_.tryAgainEnabled; }
  QVariant exposure() const { return shown_.exposure; }
  QVariant connectTo() const { return shown_.connectTo; }
  QString sidebarDot() const { return shown_.sidebarDot; }
  bool sidebarPulse() const { return shown_.sidebarPulse; }
  QString sidebarTitle() const { return shown_.sidebarTitle; }
  QString sidebarDetail() const { return shown_.sidebarDetail; }
  QString maker() const { return shown_.maker; }
  SettingsView* wideSettings();
  AccountView* wideAccount();

  /// Whether `width` gets the wide frame rather than the narrow column.
  Q_INVOKABLE bool isWide(double width) const;
  /// Whether the status title moves from `shown` to `next` or changes at once.
  Q_INVOKABLE bool titleMoves(const QString& shown, const QString& next) const;
  static int titleLeaveDuration() { return title_switch::kLeaveMs; }
  static int titleEnterDuration() { return title_switch::kEnterMs; }
  Q_INVOKABLE void pressPower();
  Q_INVOKABLE void tryAgain();
  Q_INVOKABLE void pickLocation();
  Q_INVOKABLE void addTime();
  Q_INVOKABLE void openSettings();
  Q_INVOKABLE void openAccount();
  Q_INVOKABLE void installService();
  Q_INVOKABLE void selectPage(Page page);
  /// The button beside a note: "addTime" or "installService".
  Q_INVOKABLE void noteAction(const QString& action);

 signals:
  void changed();
  void wideSettingsChanged();
  void wideAccountChanged();
  void dangerWarning(QObject* dialog);
  void locationPicker(QObject* dialog);
  void purchase(QObject* dialog);
  void pushPage(QObject* page, const QString& kind);  // kind: "settings" or "account"
  void popToFirst();

 private:
  const UiClients& clients_;
  const UiRuntime& runtime_;
  struct Shown {
    QString title;
    QString detail;
    int power = 0;
    QString powerLabel;
    bool powerEnabled = false;
    bool busy = false;
    bool serviceDown = false;
    int page = 0;
    bool expired = false;
    QVariantList notes;
    bool locationPart = false;
    QVariant location;
    QVariant country;
    QString serverHost;
    QString clock;
    QString disconnectsIn;
    QString serviceButton;
    bool serviceButtonEnabled = false;
    bool addTimeShown = false;
    QString serviceError;
    bool tryAgainShown = false;
    bool tryAgainEnabled = false;
    QVariant exposure;
    QVariant connectTo;
    QString sidebarDot;
    bool sidebarPulse = false;
    QString sidebarTitle;
    QString sidebarDetail;
    QString maker;
  };
  Shown build() const;
  void follow();
  /// The account page of the attached screen; its sign-out runs `signOut`.
  AccountView* accountPage(std::function<void()> signOut);

  HomeScreen* screen_ = nullptr;
  Shown shown_;
  QPointer<SettingsView> wideSettings_;
  QPointer<AccountView> wideAccount_;
};

}  // namespace vexo::ui::views
