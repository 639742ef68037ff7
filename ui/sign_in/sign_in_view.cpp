/*
 * Puts the sign-in form's logic, held in body_, in front of QML, converting strings both ways.
 * Input goes straight to body_, whose changed callback comes back as the changed signal, on which
 * QML reads the properties again. A new account leaves through newNumber as a dialog object, whose
 * saved() runs the callback body_ supplied.
 */
#include "ui/sign_in/sign_in_view.h"

#include "ui/quick/convert.h"

namespace vexo::ui::views {

NewNumberView::NewNumberView(Account account, std::function<void()> saved,
                             std::function<void(const std::string&)> copy, QObject* parent)
    : QObject(parent),
      account_(std::move(account)),
      saved_(std::move(saved)),
      copy_(std::move(copy)) {}

QString NewNumberView::number() const {
  return qs(account_.number);
}

void NewNumberView::copy() {
  if (copy_) copy_(account_.number);
}

// deleteLater() only queues the deletion, so the dialog still exists while the callback runs, here
// from a local and not from the member.
void NewNumberView::saved() {
  emit done();
  deleteLater();
  if (auto s = std::move(saved_)) s();
}

SignInView::SignInView(const HomeData& data, AccountClient& accounts, bool intro,
                       std::function<void(const Account&)> signedIn,
                       std::function<void(const std::string&)> copy, QObject* parent)
    : QObject(parent),
      body_(data, accounts, std::move(signedIn),
            [this, copy](const Account& a, std::function<void()> saved) {
              // The view is the dialog's parent, so a dialog that is never saved is deleted along
              // with the view.
              emit newNumber(new NewNumberView(a, std::move(saved), copy, this));
            }),
      playing_(intro) {
  body_.changed = [this] { emit changed(); };
}

QString SignInView::text() const {
  return qs(body_.text());
}

bool SignInView::busy() const {
  return body_.busy();
}

bool SignInView::helpOpen() const {
  return body_.helpOpen();
}

QString SignInView::error() const {
  // No error reads as an empty string.
  return qs(body_.error().value_or(""));
}

bool SignInView::serviceNeeded() const {
  return body_.serviceNeeded();
}

bool SignInView::signInEnabled() const {
  return body_.signInEnabled();
}

bool SignInView::createEnabled() const {
  return body_.createEnabled();
}

bool SignInView::setUpEnabled() const {
  return body_.setUpEnabled();
}

QString SignInView::edit(const QString& text) {
  body_.edit(ss(text));
  return qs(body_.text());
}

void SignInView::selectionChanged() {
  body_.selectionChanged();
}
void SignInView::toggleHelp() {
  body_.toggleHelp();
}
void SignInView::enter() {
  body_.enter();
}
void SignInView::submit() {
  body_.submit();
}
void SignInView::create() {
  body_.create();
}
void SignInView::setUpService() {
  body_.setUpService();
}

// Nothing sets playing_ back to true, so playingChanged is emitted at most once and further calls
// do nothing.
void SignInView::finishIntro() {
  if (!playing_) return;
  playing_ = false;
  emit playingChanged();
}

}  // namespace vexo::ui::views
