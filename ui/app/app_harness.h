// The UI as VEXO runs it, without the shell's window: the real native library, the shell's
// channels, the root view in a window. For the end-to-end tests and the app benchmark.
#pragma once

#include <QImage>
#include <QQuickItem>
#include <QQuickView>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/base/clock.h"
#include "ui/app/native_bridge.h"
#include "ui/channels/mac_open_at_login.h"
#include "ui/channels/mac_service_manager.h"
#include "ui/channels/native_tray.h"
#include "ui/channels/tool_runner.h"
#include "ui/quick/qt_scheduler.h"
#include "ui/sign_in/sign_in_view.h"

namespace vexo::ui::app {

/// Runs the event loop until `done` holds or `ms` pass.
bool waitFor(const std::function<bool()>& done, int ms = 10'000);

/// The shown item called `name` under `in` (hidden subtrees are skipped).
QQuickItem* findItem(QQuickItem* in, const QString& name);
/// The shown item under `in` whose `text` is `text`, the outermost first (a button before its
/// label).
QQuickItem* findText(QQuickItem* in, const QString& text);
/// How many items under `in` are made from the QML type `type` (hidden ones included).
int countOf(QQuickItem* in, const char* type);

class AppHarness {
 public:
  /// The UI talks to the daemon at `socket`; the window is shown at once.
  explicit AppHarness(const std::string& socket);
  ~AppHarness();

  /// Starts the UI; the failure text when the library or the first screen did not come.
  std::optional<std::string> start();

  views::AppView& root() { return *app_->view(); }
  views::HomeView* home();
  QString title();
  bool showsTitle(const QString& t, int ms = 10'000);
  QQuickView& window() { return view_; }
  /// The window at `size` after its transitions, also written to `folder`/app-`name`.png.
  QImage shot(const QString& folder, const QString& name, QSize size);
  /// Signs up in the test mode through the sign-in screen and its new-number dialog.
  bool signUp();

 private:
  Messenger m_;
  ProcessToolRunner tools_;
  NativeTray tray_;
  MacServiceManager services_;
  MacOpenAtLogin login_;
  QtScheduler timers_;
  std::shared_ptr<Clock> clock_ = system_clock();
  SecureRandom random_;
  NativeStartupBridge bridge_;
  std::unique_ptr<UiApp> app_;
  QQuickView view_;
};

}  // namespace vexo::ui::app
