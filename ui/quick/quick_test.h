// What the Qt Quick tests share: an offscreen application on the software renderer that records
// every Qt warning, and a scene that builds QML into a window and grabs it as an image.
#pragma once

#include <gtest/gtest.h>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <string>

namespace vexo::ui::testing {

/// The warnings (and worse) Qt printed since the last call; clears the record.
QStringList takeWarnings();

/// Names the cases of a suite run with motion on (false) and reduced (true).
inline std::string motionName(const ::testing::TestParamInfo<bool>& p) {
  return p.param ? "Reduced" : "On";
}

/// Runs the event loop for `ms` milliseconds.
void spin(int ms);

/// A window of `size` on the page background with one engine that imports every Vexo module.
class QuickScene {
 public:
  explicit QuickScene(QSize size = {400, 400});
  ~QuickScene();

  QQmlEngine& engine() { return engine_; }
  QQuickWindow& window() { return *window_; }

  /// Builds `qml` (a whole QML document) into the window; null and a failed test on errors.
  QQuickItem* load(const QString& qml);
  /// Builds the document at `url` into the window with `properties` set at creation.
  QQuickItem* loadUrl(const QUrl& url, const QVariantMap& properties = {});

  /// Moves the mouse to the window's far corner. The offscreen cursor starts at the window's
  /// origin, and Qt 6.4 counts the first move as entering whatever is there.
  void moveMouseAway();

  /// Renders the window now and returns the frame.
  QImage grab();

 private:
  QQuickItem* place(QObject* object);

  QQmlEngine engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::vector<std::unique_ptr<QObject>> objects_;
};

}  // namespace vexo::ui::testing
