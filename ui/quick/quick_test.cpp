/*
 * Runs the Qt Quick tests without a display and gives them a window to build QML into. main() sets
 * the environment, renderer and message handler before it creates the application, then hands over
 * to GoogleTest. From then on record() collects Qt's warnings until takeWarnings() empties the
 * list, while QuickScene loads documents, owns the objects they create and grabs frames from its
 * window.
 */
#include "ui/quick/quick_test.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlComponent>
#include <QTemporaryDir>
#include <QTest>

#include "ui/quick/quick.h"
#include "ui/theme/palette.h"

namespace vexo::ui::testing {
namespace {

// Qt may call the message handler from any thread, so both the writer and the reader take this
// lock.
QMutex warnings_mutex;
QStringList warnings;

void record(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // QtInfoMsg has the highest value in its enum, so a test such as `type < QtWarningMsg` would let
  // it through.
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  fprintf(stderr, "qt: %s\n", qPrintable(message));
  QMutexLocker lock(&warnings_mutex);
  warnings << message;
}

}  // namespace

QStringList takeWarnings() {
  QMutexLocker lock(&warnings_mutex);
  return std::exchange(warnings, {});
}

void spin(int ms) {
  QElapsedTimer timer;
  timer.start();
  // With nothing pending processEvents() returns at once, so this polls until the time is up; 0
  // handles no events.
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

QuickScene::QuickScene(QSize size) : window_(std::make_unique<QQuickWindow>()) {
  setUpQml(engine_);
  window_->setColor(palette::color(palette::background));
  window_->resize(size);
  window_->show();
}

QuickScene::~QuickScene() {
  // The items go while their window and engine still exist; engine_ follows as a member after this
  // body.
  objects_.clear();
  window_.reset();
}

QQuickItem* QuickScene::load(const QString& qml) {
  QQmlComponent component(&engine_);
  component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/test/Scene.qml")));
  std::unique_ptr<QObject> object(component.create());
  EXPECT_TRUE(object) << qPrintable(component.errorString());
  return place(object.release());
}

QQuickItem* QuickScene::loadUrl(const QUrl& url, const QVariantMap& properties) {
  QQmlComponent component(&engine_, url);
  std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
  EXPECT_TRUE(object) << qPrintable(url.toString()) << ": " << qPrintable(component.errorString());
  return place(object.release());
}

QQuickItem* QuickScene::place(QObject* object) {
  if (!object) return nullptr;
  objects_.emplace_back(object);
  // A root object that is no item stays alive in objects_, but the caller gets null.
  auto* item = qobject_cast<QQuickItem*>(object);
  if (item) item->setParentItem(window_->contentItem());
  return item;
}

void QuickScene::moveMouseAway() {
  const QPoint corner(window_->width() - 1, window_->height() - 1);
  QTest::mouseMove(window_.get(), corner - QPoint(1, 1));
  QTest::mouseMove(window_.get(), corner);
}

QImage QuickScene::grab() {
  return window_->grabWindow();
}

}  // namespace vexo::ui::testing

int main(int argc, char** argv) {
  // Read while QGuiApplication is constructed, so it has to be set before that.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir runtime;  // Qt warns without a runtime folder
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  qInstallMessageHandler(vexo::ui::testing::record);
  QGuiApplication app(argc, argv);
  vexo::ui::setUpApplicationFont();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
