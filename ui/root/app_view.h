// The root view's object for QML: the sign-in screen or the home screen of the signed-in
// account, each with its own object, switched with a cross-fade.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

#include <memory>

#include "ui/home/home_view.h"
#include "ui/root/vexo_app.h"
#include "ui/sign_in/sign_in_view.h"

namespace vexo::ui::views {

class AppView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made at start-up")
  Q_PROPERTY(vexo::ui::views::HomeView* home READ home NOTIFY screenChanged)
  Q_PROPERTY(vexo::ui::views::SignInView* signIn READ signIn NOTIFY screenChanged)
  /// Changes with every new screen, so the switcher can key its children.
  Q_PROPERTY(QString screenKey READ screenKey NOTIFY screenChanged)
  /// The new account number the user has not acknowledged yet, or empty; its dialog stays over
  /// whatever screen follows.
  Q_PROPERTY(QString newNumber READ newNumber NOTIFY newNumberChanged)

 public:
  AppView(AppInputs inputs, const UiClients& clients, const UiRuntime& runtime,
          QObject* parent = nullptr);
  ~AppView() override;

  /// Runs the root view's set-up.
  void start();
  VexoApp& app() { return *app_; }

  HomeView* home() const { return home_; }
  SignInView* signIn() const { return signIn_; }
  QString screenKey() const { return key_; }
  QString newNumber() const { return newNumber_; }
  Q_INVOKABLE void copyNewNumberAndClose();

 signals:
  void screenChanged();
  void newNumberChanged();

 private:
  void follow();

  const UiClients& clients_;
  const UiRuntime& runtime_;
  std::unique_ptr<VexoApp> app_;
  QPointer<HomeView> pendingHome_;  // made for the screen being created
  QPointer<HomeView> home_;
  QPointer<SignInView> signIn_;
  HomeScreen* screen_ = nullptr;
  QString key_;
  QString newNumber_;
};

}  // namespace vexo::ui::views
