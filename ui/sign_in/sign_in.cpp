/*
 * Runs the sign-in form as a small state machine and works out the intro's eased timing. Signing
 * in and creating an account both go through call(), which holds busy_ until the answer arrives
 * and drops answers that come after the form is gone. If an answer says the service is needed, its
 * install action is kept for setUpService(), which repeats the last action after a successful
 * install.
 */
#include "ui/sign_in/sign_in.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "ui/models/texts.h"

namespace vexo::ui {

GroupedDigits groupDigits(const std::string& edited) {
  std::string digits;
  for (char c : edited) {
    // Digits past the sixteenth are dropped, as is everything else, the prefix included. Grouping
    // text that is already grouped therefore changes nothing.
    if (c >= '0' && c <= '9' && digits.size() < 16) digits += c;
  }
  // Without digits the prefix goes too, so the field can be emptied.
  if (digits.empty()) return {};
  std::string out = "VEXO ";
  for (size_t i = 0; i < digits.size(); ++i) {
    // The prefix already ends in a blank, hence i > 0. Sixteen digits get blanks before digits 4,
    // 8 and 12, counted from 0, which makes 24 characters.
    if (i > 0 && i % 4 == 0) out += ' ';
    out += digits[i];
  }
  return {out, out.size()};
}

SignInBody::SignInBody(const HomeData& data, AccountClient& accounts,
                       std::function<void(const Account&)> signedIn,
                       std::function<void(const Account&, std::function<void()>)> showNewNumber)
    : data_(data),
      accounts_(accounts),
      signedIn_(std::move(signedIn)),
      showNewNumber_(std::move(showNewNumber)) {}

namespace {
bool blank(const std::string& s) {
  // The unsigned char matters, as std::isspace is undefined for negative values. An empty string
  // counts as blank.
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}
}  // namespace

bool SignInBody::signInEnabled() const {
  return !busy_ && !blank(text_);
}

void SignInBody::notify() {
  if (changed) changed();
}

void SignInBody::edit(const std::string& text) {
  text_ = groupDigits(text).text;
  error_.reset();
  notify();
}

void SignInBody::selectionChanged() {
  if (!error_) return;
  error_.reset();
  notify();
}

void SignInBody::toggleHelp() {
  helpOpen_ = !helpOpen_;
  notify();
}

void SignInBody::enter() {
  // A second Enter while the first request runs would send it again.
  if (busy_ || blank(text_)) return;
  submit();
}

void SignInBody::submit() {
  if (busy_) return;
  error_.reset();
  if (!data_.formatNumber) return notify();
  Result<std::string, UiError> number = data_.formatNumber(text_);
  if (!number) {
    error_ = sentence(number.error().message);
    return notify();
  }
  // Set only once the formatter has accepted the number, so a refused number leaves the action to
  // repeat unchanged.
  last_ = LastAction::signIn;
  call([this, n = number.value()](Done<Account> d) { accounts_.signIn(n, std::move(d)); },
       [this](Account a) {
         if (signedIn_) signedIn_(a);
       });
}

void SignInBody::create() {
  if (busy_) return;
  error_.reset();
  last_ = LastAction::create;
  call([this](Done<Account> d) { accounts_.createAccountNumber(std::move(d)); },
       [this, shown = presence_.watch()](Account a) {
         // Checked again because call() has run notify() since its own check.
         if (!shown.shown()) return;
         if (!showNewNumber_) {
           if (signedIn_) signedIn_(a);
           return;
         }
         showNewNumber_(a, [this, shown, a] {
           // The dialog may stay open for long, so the form may be gone when its continuation
           // runs.
           if (shown.shown() && signedIn_) signedIn_(a);
         });
       });
}

void SignInBody::call(std::function<void(Done<Account>)> op, std::function<void(Account)> then) {
  busy_ = true;
  notify();
  auto answer = [this, shown = presence_.watch(), then = std::move(then)](Outcome<Account> r) {
    if (!shown.shown()) return;
    // Cleared before `then` runs, so that whatever it starts doesn't find the form busy.
    busy_ = false;
    if (r) {
      notify();
      then(std::move(r.value()));
      return;
    }
    if (r.error().kind == ErrorKind::ServiceNeeded) {
      serviceNeeded_ = r.error().install;
    } else if (r.error().kind == ErrorKind::AccountRefused) {
      error_ = sentence(r.error().message);
    }
    notify();
  };
  try {
    // op gets a copy, which leaves `answer` usable in the catch. An exception thrown by op thus
    // ends the busy state like any other failure.
    op(answer);
  } catch (const std::exception& e) {
    answer(Err(UiError::general(e.what())));
  }
}

void SignInBody::setUpService() {
  if (!serviceNeeded_ || busy_) return;
  busy_ = true;
  error_.reset();
  notify();
  // A copy, so the running action survives when its own answer sets serviceNeeded_ to null.
  InstallAction install = serviceNeeded_;
  install([this, shown = presence_.watch()](Result<void, UiError> r) {
    if (!shown.shown()) return;
    busy_ = false;
    if (r) {
      serviceNeeded_ = nullptr;
      notify();
      // busy_ must be false by now, or create() and submit() would return at once.
      return last_ == LastAction::create ? create() : submit();
    }
    // Cancelling is no error. serviceNeeded_ stays set after a cancel or a failure, so the user
    // can try again.
    if (r.error().kind != ErrorKind::ServiceSetupCancelled) {
      error_ = sentence(r.error().shownText());
    }
    notify();
  });
}

namespace {

/// One coordinate of the cubic Bezier from 0 to 1 with inner control values a and b.
double bezier(double a, double b, double s) {
  const double u = 1 - s;
  // The start point is 0, so its term drops out. For s = 0.5, controls 0.22 and 0.36 give 0.3425
  // and controls 1 and 1 give 0.875, so standardEase(0.3425) is about 0.875.
  return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
}

double window(double t, double a, double b) {
  // Maps a..b onto 0..1 and holds the ends outside it; b must be greater than a.
  return standardEase(std::clamp((t - a) / (b - a), 0.0, 1.0));
}

}  // namespace

double standardEase(double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // x(s) rises monotonically; find s by bisection, then read y(s).
  double lo = 0, hi = 1;
  // Sixty halvings narrow s to the limits of a double.
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (bezier(0.22, 0.36, mid) < x ? lo : hi) = mid;
  }
  return bezier(1.0, 1.0, (lo + hi) / 2);
}

namespace intro {
double letter(int i, double t) {
  // The windows overlap: letter 0 runs from 0.02 to 0.30, letter 3 from 0.23 to 0.51.
  return window(t, 0.02 + 0.07 * i, 0.30 + 0.07 * i);
}
double wordmark(double t) {
  return window(t, 0.42, 0.78);
}
double formItem(int k, double t) {
  // Later items start later and run shorter: item 0 from 0.64 to 0.86, item 4 from 0.84 to 0.98.
  return window(t, 0.64 + 0.05 * k, 0.86 + 0.03 * k);
}
}  // namespace intro

}  // namespace vexo::ui
