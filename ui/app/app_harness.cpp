/*
 * Runs the UI inside the test process and drives it from one thread. The constructor loads the
 * root QML without an app object; start() then runs the start-up over the native bridge and hands
 * the resulting view to the QML root. Waiting is done by spinning the event loop, so UI work goes
 * on meanwhile. root(), home() and title() dereference the started app, so start() has to succeed
 * first.
 */
#include "ui/app/app_harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>

#include "ui/app/ui_main.h"
#include "ui/bridge/native_lib.h"

namespace vexo::ui::app {

// Polls `done` about every 20 ms, with events handled in between. It is tested before the clock,
// so a condition that already holds succeeds at once. A condition that is never true makes this a
// pause of at least `ms` that keeps the UI running.
bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

QQuickItem* findItem(QQuickItem* in, const QString& name) {
  if (!in->isVisible()) return nullptr;
  if (in->objectName() == name) return in;
  for (QQuickItem* child : in->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

QQuickItem* findText(QQuickItem* in, const QString& text) {
  if (!in->isVisible()) return nullptr;
  // An item without a `text` property reads as an empty string here.
  if (in->property("text").toString() == text) return in;
  for (QQuickItem* child : in->childItems()) {
    if (QQuickItem* found = findText(child, text)) return found;
  }
  return nullptr;
}

int countOf(QQuickItem* in, const char* type) {
  const QString name = QString::fromLatin1(in->metaObject()->className());
  // QML types get class names with a generated suffix, such as HomeScreen_QMLTYPE_7. Requiring the
  // '_' keeps a longer name like HomeScreenHeader from counting as HomeScreen.
  int n = name == QLatin1String(type) || name.startsWith(QLatin1String(type) + '_') ? 1 : 0;
  for (QQuickItem* child : in->childItems()) n += countOf(child, type);
  return n;
}

AppHarness::AppHarness(const std::string& socket)
    : tray_(m_), services_(m_, tools_), login_(m_), bridge_(bridge::NativeLib::instance()) {
  ::setenv("VEXO_SOCKET", socket.c_str(), 1);
  view_.setResizeMode(QQuickView::SizeRootObjectToView);
  // Must come before setSource(), which loads the QML with this engine.
  prepareEngine(*view_.engine());
  view_.setSource(rootView());
  view_.resize(460, 760);
  view_.show();
}

AppHarness::~AppHarness() {
  ::unsetenv("VEXO_SOCKET");
}

std::optional<std::string> AppHarness::start() {
  Platform p{tray_, services_, login_,
             UiRuntime{timers_, *clock_, [](const std::string&) {}, {}, "check.vexo.test"},
             random_};
  std::optional<std::string> failed;
  startUp(bridge_, p, [this, &failed](Result<std::unique_ptr<UiApp>, std::string> r) {
    if (!r) {
      failed = r.error();
      return;
    }
    app_ = std::move(r.value());
    // Set before begin(), so that the first screen already finds the hook in place.
    app_->shown = [this](UiApp& a) {
      view_.rootObject()->setProperty("app", QVariant::fromValue<QObject*>(a.view()));
    };
    app_->begin();
  });
  if (!waitFor([&] { return failed || (app_ && app_->view()); })) {
    return std::string("the first screen did not come");
  }
  return failed;
}

views::HomeView* AppHarness::home() {
  return qobject_cast<views::HomeView*>(root().home());
}

QString AppHarness::title() {
  return home() ? home()->title() : QString();
}

bool AppHarness::showsTitle(const QString& t, int ms) {
  return waitFor([&] { return title() == t; }, ms);
}

QImage AppHarness::shot(const QString& folder, const QString& name, QSize size) {
  view_.resize(size);
  waitFor([] { return false; }, 400);
  QImage image = view_.grabWindow();
  QDir().mkpath(folder);
  image.save(folder + QStringLiteral("/app-") + name + QStringLiteral(".png"));
  return image;
}

bool AppHarness::signUp() {
  auto* signIn = qobject_cast<views::SignInView*>(root().signIn());
  if (!signIn) return false;
  views::NewNumberView* dialog = nullptr;
  // Connected before create(), so the signal that carries the dialog cannot be missed.
  QObject::connect(signIn, &views::SignInView::newNumber, signIn,
                   [&dialog](QObject* d) { dialog = qobject_cast<views::NewNumberView*>(d); });
  signIn->create();
  if (!waitFor([&] { return dialog != nullptr; })) return false;
  if (root().home()) return false;  // home only after "I saved it"
  dialog->saved();
  return waitFor([&] { return home() != nullptr; });
}

}  // namespace vexo::ui::app
