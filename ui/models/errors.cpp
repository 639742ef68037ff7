/*
 * Turns a `UiError` into words. Some kinds have a fixed text and ignore `message`; the rest return
 * it as it is.
 */
#include "ui/models/errors.h"

#include <string_view>

namespace vexo::ui {

// The switch has no default, so a compiler can warn when a new kind is not handled.
std::string UiError::text() const {
  switch (kind) {
    case ErrorKind::ServiceDown:
      return "the VEXO service is not running";
    case ErrorKind::ServiceNeeded:
      return "VEXO needs its background service on this device to sign in.";
    case ErrorKind::PaymentsUnavailable:
      return "Paying for time in the app is not ready yet.";
    case ErrorKind::ServiceSetupCancelled:
      return {};
    case ErrorKind::DaemonRefused:
    case ErrorKind::AccountRefused:
    case ErrorKind::General:
      break;
  }
  return message;
}

std::string UiError::shownText() const {
  constexpr std::string_view kPrefix = "Exception: ";
  std::string t = text();
  // Searching back from position 0 tests only the start, and one prefix is removed.
  if (t.rfind(kPrefix, 0) == 0) t.erase(0, kPrefix.size());
  return t;
}

}  // namespace vexo::ui
