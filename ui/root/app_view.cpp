/*
 * Turns the app state's plain callbacks into QML objects and signals. VexoApp decides which screen
 * is current and calls `changed`; follow() then compares that with what is shown, swaps the view
 * objects and emits. Replaced views outlive the switch so that the cross-fade can still draw them.
 */
#include "ui/root/app_view.h"

#include <QTimer>

#include "ui/quick/convert.h"

namespace vexo::ui::views {

AppView::AppView(AppInputs inputs, const UiClients& clients, const UiRuntime& runtime,
                 QObject* parent)
    : QObject(parent), clients_(clients), runtime_(runtime) {
  // VexoApp calls this factory while it builds a home screen, so the view exists before its screen
  // does. It waits in pendingHome_ until follow() attaches the two.
  app_ = std::make_unique<VexoApp>(std::move(inputs), clients_, runtime_, [this] {
    pendingHome_ = new HomeView(clients_, runtime_, this);
    return pendingHome_->dialogs();
  });
  app_->disposing = [this](HomeScreen& gone) {
    // The old screen's view goes with it, after the cross-fade.
    for (HomeView* v : findChildren<HomeView*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (v->screen() == &gone) {
        // The screen is destroyed right after this callback, but the view lives until the event
        // loop deletes it, so their link is cut now.
        v->detach();
        v->deleteLater();
      }
    }
  };
  app_->changed = [this] { follow(); };
}

AppView::~AppView() {
  // Both callbacks capture this object; clearing them keeps the teardown below from calling back
  // into it.
  app_->changed = nullptr;
  app_->disposing = nullptr;
  // The screens' objects go first: they hold on to the screens the app owns.
  const QObjectList views = children();
  qDeleteAll(views);
  app_.reset();
}

void AppView::start() {
  app_->start();
  follow();
}

void AppView::copyNewNumberAndClose() {
  app_->copyNewNumberAndClose();
}

void AppView::follow() {
  if (const QString number = qs(app_->newNumber().value_or("")); number != newNumber_) {
    newNumber_ = number;
    emit newNumberChanged();
  }
  HomeScreen* screen = app_->home();
  const bool signedOut = !app_->account();
  // At a signed-out start both screen pointers are null, yet no sign-in view exists; testing
  // signIn_ too lets that first pass build one.
  if (screen == screen_ && (screen || signIn_)) return;
  screen_ = screen;
  if (screen) {
    if (pendingHome_) {
      pendingHome_->attach(screen);
      home_ = pendingHome_;
      pendingHome_ = nullptr;
    }
    // The outgoing screen's object stays while the cross-fade shows it.
    if (signIn_) {
      QTimer::singleShot(VexoApp::kDisposeAfter, signIn_.data(), &QObject::deleteLater);
    }
    signIn_ = nullptr;
    key_ = qs(app_->account()->number);
  } else if (signedOut) {
    // Only the pointer is cleared here; the old view itself goes through `disposing`.
    home_ = nullptr;
    signIn_ = new SignInView(
        app_->inputs().data, clients_.accounts, app_->intro(),
        [this](const Account& a) { app_->signedIn(a); }, runtime_.copy, this);
    key_ = "signed-out";
  }
  emit screenChanged();
}

}  // namespace vexo::ui::views
