// QML's locale-formatted numbers and dates read the US English way under a German user's locale.
#include <gtest/gtest.h>

#include <QLocale>

#include "ui/quick/quick_test.h"

namespace vexo::ui {
namespace {

TEST(QmlLocale, IsUsEnglishWhateverTheUsersLocale) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  testing::QuickScene scene;
  QQuickItem* item = scene.load(QStringLiteral(R"(
    import QtQuick
    Item {
      readonly property string amount: Number(1234.5).toLocaleString(Qt.locale(), 'f', 2)
      readonly property string day:
          new Date(2027, 2, 5).toLocaleDateString(Qt.locale(), "d MMMM yyyy")
    })"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->property("amount").toString(), QStringLiteral("1,234.50"));
  EXPECT_EQ(item->property("day").toString(), QStringLiteral("5 March 2027"));
  EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
}

}  // namespace
}  // namespace vexo::ui
