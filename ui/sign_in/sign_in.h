// The sign-in screen: the number field's grouping, the form with its busy, help, error and
// service-needed states, the new-number dialog, and the intro's timing.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/clients/account_client.h"
#include "ui/clients/scheduler.h"

namespace vexo::ui {

/// The number field after an edit: digits only, at most 16, "VEXO " and groups of four; the
/// cursor goes to the end.
struct GroupedDigits {
  std::string text;
  size_t cursor = 0;
  bool operator==(const GroupedDigits&) const = default;
};
GroupedDigits groupDigits(const std::string& edited);

/// The form under the wordmark.
class SignInBody {
 public:
  /// `signedIn` tells the root view that an account is signed in; `showNewNumber` shows the
  /// dialog with a new number and calls its continuation when "I saved it" is pressed.
  SignInBody(const HomeData& data, AccountClient& accounts,
             std::function<void(const Account&)> signedIn,
             std::function<void(const Account&, std::function<void()>)> showNewNumber);

  std::function<void()> changed;

  const std::string& text() const { return text_; }
  bool busy() const { return busy_; }
  bool helpOpen() const { return helpOpen_; }
  const std::optional<std::string>& error() const { return error_; }
  bool serviceNeeded() const { return static_cast<bool>(serviceNeeded_); }
  bool signInEnabled() const;
  bool createEnabled() const { return !busy_; }
  bool setUpEnabled() const { return !busy_; }

  /// An edit of the field, already grouped by the view (or raw: it is grouped here too).
  void edit(const std::string& text);
  /// A change of the selection alone.
  void selectionChanged();
  void toggleHelp();
  /// Enter in the field; ignored while a request runs.
  void enter();
  void submit();
  void create();
  void setUpService();

 private:
  enum class LastAction { signIn, create };
  void call(std::function<void(Done<Account>)> op, std::function<void(Account)> then);
  void notify();

  const HomeData& data_;
  AccountClient& accounts_;
  std::function<void(const Account&)> signedIn_;
  std::function<void(const Account&, std::function<void()>)> showNewNumber_;
  std::string text_;
  bool busy_ = false;
  bool helpOpen_ = false;
  std::optional<std::string> error_;
  InstallAction serviceNeeded_;
  LastAction last_ = LastAction::signIn;
  Presence presence_;
};

/// The standard ease curve: the cubic Bezier through (0.22, 1.0) and (0.36, 1.0).
double standardEase(double x);

/// The intro's timing: one value t from 0 to 1 over 1,700 ms drives every element.
namespace intro {
inline constexpr int kDurationMs = 1700;
inline constexpr int kSkipMs = 280;
inline constexpr double kSkipLimit = 0.9;  // from here on a skip does nothing
/// The eased progress of letter i (0..3) of the wordmark.
double letter(int i, double t);
/// The eased progress of the whole wordmark's move into place.
double wordmark(double t);
/// The eased progress of form item k (0 card and title, 1 help, 2 field, 3 button, 4 line).
double formItem(int k, double t);
/// Whether a skip at t (while the intro runs) runs it to the end.
inline bool skips(bool running, double t) {
  return running && t < kSkipLimit;
}
}  // namespace intro

}  // namespace vexo::ui
