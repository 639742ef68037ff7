// The home screen's object for QML: its state as one map (the look, the power button, the
// status block, the notes, the sidebar) and its operations; the dialogs and pages it opens reach
// QML as signals carrying their own objects.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include "ui/home/home_layout.h"
#include "ui/home/home_screen.h"

namespace vexo::ui::views {

class HomeView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  Q_PROPERTY(QVariantMap state READ state NOTIFY changed)
  Q_PROPERTY(QObject* wideSettings READ wideSettings NOTIFY wideSettingsChanged)
  Q_PROPERTY(QObject* wideAccount READ wideAccount NOTIFY wideAccountChanged)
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

  /// What is shown, worked out once for each change of the screen.
  QVariantMap state() const { return state_; }
  QObject* wideSettings();
  QObject* wideAccount();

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
  QVariantMap build() const;
  /// The account page of the attached screen; its sign-out runs `signOut`.
  QObject* accountPage(std::function<void()> signOut);

  HomeScreen* screen_ = nullptr;
  QVariantMap state_;
  QPointer<QObject> wideSettings_;
  QPointer<QObject> wideAccount_;
};

}  // namespace vexo::ui::views
