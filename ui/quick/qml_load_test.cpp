// Loads every QML file of every Vexo module, with motion on and reduced, and fails on any
// warning: a broken binding, an unknown property or a type error shows up here before a screen
// ever shows it.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include "ui/quick/quick_test.h"
#include "ui/theme/motion.h"

namespace vexo::ui {
namespace {

QStringList qmlFiles() {
  QStringList files;
  QDirIterator it(QStringLiteral(":/qt/qml/Vexo"), {QStringLiteral("*.qml")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.sort();
  return files;
}

/// The file's required properties, each given as null: every file loads without the objects
/// its users hand it.
QVariantMap nullRequired(const QString& file) {
  static const QRegularExpression kRequired(QStringLiteral("^    required property \\S+ (\\w+)"),
                                            QRegularExpression::MultilineOption);
  QFile source(file);
  if (!source.open(QIODevice::ReadOnly)) return {};
  QVariantMap properties;
  for (auto it = kRequired.globalMatch(QString::fromUtf8(source.readAll())); it.hasNext();) {
    properties.insert(it.next().captured(1), QVariant::fromValue<QObject*>(nullptr));
  }
  return properties;
}

TEST(QmlLoad, FindsTheModules) {
  const QStringList files = qmlFiles();
  EXPECT_TRUE(files.contains(QStringLiteral(":/qt/qml/Vexo/Theme/VexoButton.qml")))
      << files.join(' ').toStdString();
}

class EveryQmlFile : public ::testing::TestWithParam<bool> {};

TEST_P(EveryQmlFile, LoadsWithoutWarnings) {
  Motion::setReducedForTesting(GetParam());
  for (const QString& file : qmlFiles()) {
    SCOPED_TRACE(file.toStdString());
    testing::takeWarnings();
    {
      testing::QuickScene scene;
      QQuickItem* item = scene.loadUrl(QUrl(QStringLiteral("qrc") + file), nullRequired(file));
      if (item) {
        item->setSize({300, item->implicitHeight() > 0 ? item->implicitHeight() : 100});
      }
      testing::spin(50);
      scene.grab();
    }
    const QStringList warnings = testing::takeWarnings();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
  }
  Motion::setReducedForTesting(std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Motion, EveryQmlFile, ::testing::Values(false, true), testing::motionName);

}  // namespace
}  // namespace vexo::ui
