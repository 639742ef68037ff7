/*
 * Joins the start-up to the Qt window and the platform's channels. startUi makes the long-lived
 * objects once, passes references to them into startUp, and sets the app as a property of the QML
 * root object when the view exists. A failed start prints its reason and ends the program with
 * code 1.
 */
#include "ui/app/ui_main.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>

#include <cstdio>
#include <memory>

#include "app/core/base/clock.h"
#include "ui/app/native_bridge.h"
#include "ui/channels/mac_open_at_login.h"
#include "ui/channels/mac_service_manager.h"
#include "ui/channels/native_tray.h"
#include "ui/channels/open_url.h"
#include "ui/channels/tool_runner.h"
#include "ui/quick/qt_scheduler.h"
#include "ui/quick/quick.h"
#include "vexo/build_settings.h"

namespace vexo::ui::app {
namespace {

/// Everything the running UI holds, made once.
struct Running {
  explicit Running(Messenger& m)
      : tray(m), services(m, tools), openAtLogin(m), bridge(bridge::NativeLib::instance()) {}
  // Declared before services, which is constructed with a reference to it; members are built in
  // declaration order.
  ProcessToolRunner tools;
  NativeTray tray;
  MacServiceManager services;
  MacOpenAtLogin openAtLogin;
  QtScheduler timers;
  std::shared_ptr<Clock> clock = system_clock();
  SecureRandom random;
  NativeStartupBridge bridge;
  std::unique_ptr<UiApp> app;
};

}  // namespace

void prepareEngine(QQmlEngine& engine) {
  setUpQml(engine);
  setUpApplicationFont();
}

QUrl rootView() {
  return QUrl(QStringLiteral("qrc:/qt/qml/Vexo/Screens/VexoApp.qml"));
}

void startUi(Messenger& messenger, QQuickView& window) {
  // Being static, it is used in the lambdas below without a capture. A second call would get the
  // same object, still tied to the first messenger.
  static Running* running = new Running(messenger);  // lives as long as the process
  Platform p{running->tray, running->services, running->openAtLogin,
             UiRuntime{running->timers, *running->clock,
                       [](const std::string& url) { openUrl(running->tools, url); },
                       [](const std::string& text) {
                         QGuiApplication::clipboard()->setText(QString::fromStdString(text));
                       },
                       build::kCheckHost},
             running->random};
  startUp(running->bridge, p, [&window](Result<std::unique_ptr<UiApp>, std::string> r) {
    if (!r) {
      std::fprintf(stderr, "VEXO: %s\n", r.error().c_str());
      QCoreApplication::exit(1);
      return;
    }
    // Stored before begin runs, so the app stays alive after this callback returns, while the
    // status read is pending.
    running->app = std::move(r.value());
    // Set before begin, which may reach the point where it is used. The window is held by
    // reference and must still exist then.
    running->app->shown = [&window](UiApp& app) {
      // Null when the window has no loaded root; the property is then left unset.
      if (QQuickItem* root = window.rootObject()) {
        root->setProperty("app", QVariant::fromValue<QObject*>(app.view()));
      }
    };
    running->app->begin();
  });
}

}  // namespace vexo::ui::app
