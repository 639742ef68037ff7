// The failures that the UI's clients report, told apart by kind. Screens show `text()` through
// `sentence`; a cancelled administrator prompt is never shown.
#pragma once

#include <functional>
#include <string>

#include "app/core/base/result.h"

namespace vexo::ui {

enum class ErrorKind {
  ServiceDown,            // the background service is not running
  DaemonRefused,          // the service refused or failed; `message` says why
  ServiceNeeded,          // signing in needs the service installed or updated; see `install`
  AccountRefused,         // the account operation failed; `message` says why
  PaymentsUnavailable,    // paying in the app is not offered
  ServiceSetupCancelled,  // the user cancelled the administrator prompt
  General,                // any other failure with a message (a format error, a script failure)
};

struct UiError;

/// An asynchronous step's outcome: the value, or the failure.
template <class T>
using Outcome = Result<T, UiError>;

/// The continuation of an asynchronous operation; called exactly once, on the UI thread.
template <class T>
using Done = std::function<void(Outcome<T>)>;

/// The service manager's install action, which `ServiceNeeded` hands to the sign-in screen.
using InstallAction = std::function<void(std::function<void(Result<void, UiError>)>)>;

struct UiError {
  ErrorKind kind = ErrorKind::General;
  std::string message;    // DaemonRefused, AccountRefused, General
  InstallAction install;  // ServiceNeeded

  static UiError serviceDown() { return {ErrorKind::ServiceDown, {}, {}}; }
  static UiError daemonRefused(std::string m) {
    return {ErrorKind::DaemonRefused, std::move(m), {}};
  }
  static UiError serviceNeeded(InstallAction a) {
    return {ErrorKind::ServiceNeeded, {}, std::move(a)};
  }
  static UiError accountRefused(std::string m) {
    return {ErrorKind::AccountRefused, std::move(m), {}};
  }
  static UiError paymentsUnavailable() { return {ErrorKind::PaymentsUnavailable, {}, {}}; }
  static UiError setupCancelled() { return {ErrorKind::ServiceSetupCancelled, {}, {}}; }
  static UiError general(std::string m) { return {ErrorKind::General, std::move(m), {}}; }

  /// The text form of the failure (empty for a cancelled prompt).
  std::string text() const;
  /// The text as screens show it: without the leading "Exception: " of a general failure.
  std::string shownText() const;
};

}  // namespace vexo::ui
