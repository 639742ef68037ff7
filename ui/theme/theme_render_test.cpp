// The shared components rendered offscreen and checked at pixels, with motion on and reduced.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include "testing/qt_loop.h"
#include "ui/quick/quick_test.h"
#include "ui/theme/motion.h"
#include "ui/theme/palette.h"

namespace vexo::ui {
namespace {

using testing::QuickScene;

// Forces alpha to 0xFF and keeps the other channels, so it does not compose the colour onto
// anything; blend does that.
QRgb opaque(QRgb argb) {
  return argb | 0xFF000000u;
}

// `over` composed onto `under` as the renderer does, to compare with a grabbed pixel.
QRgb blend(QRgb under, QRgb over) {
  const int a = qAlpha(over);
  // Adding 127 before the division rounds to the nearest value. For 0x33FF6F68 over the background
  // 0xFF0B0A0C, alpha is 51 and red is (255 * 51 + 11 * 204 + 127) / 255 = 60; the whole result is
  // (60, 30, 30).
  auto mix = [&](int u, int o) { return (o * a + u * (255 - a) + 127) / 255; };
  return qRgb(mix(qRed(under), qRed(over)), mix(qGreen(under), qGreen(over)),
              mix(qBlue(under), qBlue(over)));
}

// Compares channel by channel and ignores alpha. At the default tolerance a red of 60 matches 63
// but not 64, which leaves room for rounding in the renderer.
bool near(QRgb a, QRgb b, int tolerance = 3) {
  return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
         qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

class Reduced : public ::testing::Test {
 protected:
  void TearDown() override {
    // Motion is one object for the whole process, so a value left fixed here would carry over into
    // the next test.
    Motion::setReducedForTesting(std::nullopt);
    // A test also fails when its scene left warnings behind, even if each pixel matched.
    EXPECT_TRUE(testing::takeWarnings().isEmpty());
  }
};

TEST_F(Reduced, FilledButtonPaintsAccentAndPaleWhenDisabled) {
  Motion::setReducedForTesting(true);
  QuickScene scene;
  QQuickItem* root = scene.load(R"(
    import QtQuick
    import Vexo.Theme
    Column {
      width: 360
      VexoButton { objectName: "on"; width: 360; text: "Go" }
      VexoButton { objectName: "off"; width: 360; text: "Go"; enabled: false }
      VexoButton { objectName: "outlined"; width: 360; text: "Go"; filled: false }
    })");
  ASSERT_TRUE(root);
  QImage frame = scene.grab();
  // The three buttons are stacked without spacing and taken as 54 high, so their middles lie at y
  // = 27, 81 and 135. x = 20 is near the left end, away from the centred label.
  EXPECT_TRUE(near(frame.pixel(20, 27), opaque(palette::accent)));
  EXPECT_TRUE(near(frame.pixel(20, 54 + 27), blend(palette::background, 0x33FF6F68)));
  EXPECT_TRUE(near(frame.pixel(20, 108 + 27), opaque(palette::surface)));
  // The outlined button's border is the line colour.
  EXPECT_TRUE(near(frame.pixel(180, 108), blend(palette::background, palette::line), 6));
}

// The parameter is the reduced-motion setting: false runs the test with animations, true without.
class ButtonPress : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override { Motion::setReducedForTesting(std::nullopt); }
};

TEST_P(ButtonPress, ShrinksOnlyWithAnAction) {
  Motion::setReducedForTesting(GetParam());
  QuickScene scene;
  QQuickItem* root = scene.load(R"(
    import QtQuick
    import Vexo.Theme
    Column {
      property int clicks: 0
      VexoButton { objectName: "on"; width: 360; text: "Go"; onClicked: parent.clicks++ }
      VexoButton { objectName: "off"; width: 360; text: "Go"; enabled: false }
    })");
  ASSERT_TRUE(root);
  auto* on = root->findChild<QQuickItem*>("on");
  auto* off = root->findChild<QQuickItem*>("off");
  QTest::mousePress(&scene.window(), Qt::LeftButton, {}, QPoint(100, 27));
  // Under reduced motion the scale jumps to its end, so a short spin is enough; otherwise the spin
  // must outlast the shrinking animation, or the exact comparison below would see a value between
  // 1 and 0.97.
  testing::spin(GetParam() ? 20 : 250);
  EXPECT_DOUBLE_EQ(on->scale(), 0.97);
  QTest::mouseRelease(&scene.window(), Qt::LeftButton, {}, QPoint(100, 27));
  testing::spin(GetParam() ? 20 : 250);
  EXPECT_DOUBLE_EQ(on->scale(), 1.0);
  EXPECT_EQ(root->property("clicks").toInt(), 1);

  // The second button starts at y = 54. It is disabled, so a press held just as long must leave
  // its scale at 1.
  QTest::mousePress(&scene.window(), Qt::LeftButton, {}, QPoint(100, 54 + 27));
  testing::spin(GetParam() ? 20 : 250);
  EXPECT_DOUBLE_EQ(off->scale(), 1.0);
  QTest::mouseRelease(&scene.window(), Qt::LeftButton, {}, QPoint(100, 54 + 27));

  // The space key goes to the item with the active focus, so the focus is set first. The count
  // rises from 1, the mouse click, to 2.
  on->forceActiveFocus();
  QTest::keyClick(&scene.window(), Qt::Key_Space);
  EXPECT_EQ(root->property("clicks").toInt(), 2);
}

INSTANTIATE_TEST_SUITE_P(Motion, ButtonPress, ::testing::Values(false, true), testing::motionName);

// Dividers stand between rows only: one row has none, three rows have two, and an empty group has
// none rather than minus one.
TEST_F(Reduced, GroupDividesRowsAndRoundsItsCorners) {
  QuickScene scene;
  QQuickItem* root = scene.load(R"(
    import QtQuick
    import Vexo.Theme
    Column {
      spacing: 20
      Group { objectName: "one"; width: 300; Rectangle { width: 300; height: 40; color: "red" } }
      Group {
        objectName: "three"; width: 300
        Item { width: 300; height: 40 }
        Item { width: 300; height: 40 }
        Item { width: 300; height: 40 }
      }
      Group { objectName: "empty"; width: 300 }
    })");
  ASSERT_TRUE(root);
  testing::spin(20);
  EXPECT_EQ(root->findChild<QQuickItem*>("one")->property("dividerCount").toInt(), 0);
  EXPECT_EQ(root->findChild<QQuickItem*>("three")->property("dividerCount").toInt(), 2);
  EXPECT_EQ(root->findChild<QQuickItem*>("empty")->property("dividerCount").toInt(), 0);
  QImage frame = scene.grab();
  // The red row is hidden outside the card's rounded corner, shown inside it.
  EXPECT_TRUE(near(frame.pixel(1, 1), opaque(palette::background)));
  // The middle of the first card, which is 300 wide and 40 high.
  EXPECT_TRUE(near(frame.pixel(150, 20), qRgb(255, 0, 0)));
  // The second group: a divider from x = 16 at the top of the second row.
  const int top = 40 + 20;
  // The first card's 40 and the spacing of 20 put the second group at y = 60, so its second row
  // starts at y = 100. x = 8 lies before the divider's inset and still shows the plain surface. On
  // the divider the hairline lifts the surface from (19, 17, 20) to (38, 36, 38), far more than
  // the tolerance of 2.
  EXPECT_TRUE(near(frame.pixel(8, top + 40), opaque(palette::surface)));
  EXPECT_TRUE(near(frame.pixel(100, top + 40), blend(palette::surface, palette::hairline), 2));
}

class Dot : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override { Motion::setReducedForTesting(std::nullopt); }
};

TEST_P(Dot, PulsesOnlyWhenMotionIsAllowed) {
  const bool reduced = GetParam();
  Motion::setReducedForTesting(reduced);
  QuickScene scene;
  QQuickItem* dot = scene.load(R"(
    import QtQuick
    import Vexo.Theme
    StatusDot { pulse: true; color: Theme.accent })");
  ASSERT_TRUE(dot);
  testing::spin(100);
  // pulse only asks for the animation; pulsing tells whether it runs, which also depends on the
  // motion setting.
  EXPECT_EQ(dot->property("pulsing").toBool(), !reduced);
  if (!reduced) {
    EXPECT_GT(dot->property("progress").toDouble(), 0);
  }
  // The middle of the dot keeps its full colour whether or not it pulses.
  EXPECT_TRUE(near(scene.grab().pixel(11, 11), opaque(palette::accent)));
  // Turning the motion setting on or off while shown starts or stops the pulse.
  Motion::setReducedForTesting(!reduced);
  testing::spin(50);
  // The setting is now the opposite of the parameter, so the dot pulses exactly when the test
  // began with reduced motion.
  EXPECT_EQ(dot->property("pulsing").toBool(), reduced);
  // Here motion has just been reduced: the pulse must go back to its start and not freeze half
  // way.
  if (!reduced) {
    EXPECT_EQ(dot->property("progress").toDouble(), 0);
  }
}

TEST_P(Dot, PushedPageAppearsAtOnceOnlyUnderReducedMotion) {
  const bool reduced = GetParam();
  Motion::setReducedForTesting(reduced);
  QuickScene scene;
  QQuickItem* stack = scene.load(R"(
    import QtQuick
    import Vexo.Theme
    VexoStack {
      width: 400; height: 400
      initialItem: Rectangle { color: "blue" }
      property Component page: Rectangle { objectName: "page"; color: "red" }
      function open() { push(page) }
    })");
  ASSERT_TRUE(stack);
  testing::spin(20);
  // The call runs directly on this thread, so the pushed page already exists when findChild looks
  // for it.
  QMetaObject::invokeMethod(stack, "open");
  auto* page = stack->findChild<QQuickItem*>("page");
  ASSERT_TRUE(page);
  if (!reduced) {  // the first ticks of the transition, however slow the machine
    // Waiting for the first visible step, and not for a fixed time, lets the checks below see the
    // page while it is still moving.
    ASSERT_TRUE(vexo::testing::spinUntil([&] { return page->opacity() > 0.01; }));
  }
  if (reduced) {
    EXPECT_DOUBLE_EQ(page->opacity(), 1);
    EXPECT_DOUBLE_EQ(page->x(), 0);
  } else {
    // Half way in, the page is partly transparent and at most 20 pixels to the right of its place.
    EXPECT_LT(page->opacity(), 1);
    EXPECT_GT(page->x(), 0);
    EXPECT_LE(page->x(), 20);
    // Opacity and position are awaited together, since either may reach its end first.
    ASSERT_TRUE(vexo::testing::spinUntil([&] { return page->opacity() == 1 && page->x() == 0; }));
    EXPECT_DOUBLE_EQ(page->opacity(), 1);
    EXPECT_DOUBLE_EQ(page->x(), 0);
  }
  EXPECT_TRUE(near(scene.grab().pixel(200, 200), qRgb(255, 0, 0)));
}

INSTANTIATE_TEST_SUITE_P(Motion, Dot, ::testing::Values(false, true), testing::motionName);

TEST_F(Reduced, HeaderBackPopsOnlyAPushedPage) {
  Motion::setReducedForTesting(true);
  QuickScene scene;
  QQuickItem* stack = scene.load(R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Vexo.Theme
    VexoStack {
      width: 400; height: 400
      initialItem: Item { ScreenHeader { objectName: "first"; width: 400; title: "Home"; navigator: stack } }
      id: stack
      property Component page: Item { ScreenHeader { width: 400; title: "Settings"; navigator: stack } }
      function open() { push(page) }
    })");
  ASSERT_TRUE(stack);
  testing::spin(20);
  // The click lands where the header has its back button on a pushed page. On the first page there
  // is nothing to pop, so the depth must stay at 1.
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(20, 28));
  testing::spin(20);
  EXPECT_EQ(stack->property("depth").toInt(), 1);
  QMetaObject::invokeMethod(stack, "open");
  testing::spin(20);
  EXPECT_EQ(stack->property("depth").toInt(), 2);
  // The same point now belongs to the pushed page's header, and the click takes the depth from 2
  // back to 1.
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(20, 28));
  testing::spin(20);
  EXPECT_EQ(stack->property("depth").toInt(), 1);
}

TEST_F(Reduced, NoteAndSectionLabelKeepTheirSpacing) {
  QuickScene scene;
  QQuickItem* root = scene.load(R"(
    import QtQuick
    import Vexo.Theme
    Column {
      SectionLabel { objectName: "label"; width: 300; text: "Account" }
      Note {
        objectName: "note"; width: 120; color: Theme.warning
        text: "A remark long enough to wrap over more than one line here"
      }
    })");
  ASSERT_TRUE(root);
  testing::spin(20);
  auto* label = root->findChild<QQuickItem*>("label");
  // The children are found by position, so this test depends on their order: the label's text is
  // its first child, and in the note the icon comes before the text.
  auto* text = label->childItems().at(0);
  EXPECT_DOUBLE_EQ(text->x(), 4);
  EXPECT_DOUBLE_EQ(text->y(), 24);
  // The label's height is the 24 above its text, the text itself and 10 below it.
  EXPECT_DOUBLE_EQ(label->height(), 24 + text->height() + 10);
  auto* note = root->findChild<QQuickItem*>("note");
  auto* icon = note->childItems().at(0);
  auto* body = note->childItems().at(1);
  EXPECT_DOUBLE_EQ(icon->y(), 1);
  EXPECT_DOUBLE_EQ(icon->height(), 16);
  EXPECT_DOUBLE_EQ(body->x(), 24);
  // The bound is 36.4, the height of two lines of 13 pixels at a factor of 1.4.
  EXPECT_GT(note->height(), 2 * 13 * 1.4);  // wrapped onto several lines
  // The note's icon and text are drawn in its colour.
  const QImage frame = scene.grab();
  int warm = 0;
  for (int y = qRound(note->y()); y < qRound(note->y() + note->height()); ++y) {
    // The wide tolerance of 40 also counts glyph edges that are partly blended with the
    // background. Counting pixels over the note's whole area avoids relying on the exact place of
    // a glyph.
    for (int x = 0; x < 120; ++x) warm += near(frame.pixel(x, y), palette::warning, 40) ? 1 : 0;
  }
  EXPECT_GT(warm, 30);
}

// Mapping to the scene adds the offsets of all parents, so the point can be used as a window
// position for a nested item too.
QPoint centreOf(QQuickItem* item) {
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

/// A page with a text on the page background, a question dialog over it, and what it answered.
const char* const kQuestion = R"(
    import QtQuick
    import Vexo.Theme
    Rectangle {
      width: 400; height: 400
      color: Theme.background
      property var answers: []
      property alias dialog: question
      TextButton { objectName: "ask"; x: 20; y: 20; text: "Delete account"; onClicked: question.open() }
      QuestionDialog {
        id: question
        title: "Delete this account?"
        text: "It is gone for good."
        cancelLabel: "Keep it"
        confirmLabel: "Delete"
        onAnswer: confirmed => answers = answers.concat([confirmed])
      }
    })";

// Searches depth first and returns the first match, or null. The text alone is not enough, because
// a label inside a button may carry the same text; asking for a clicked() signal picks the button
// itself.
QQuickItem* labelled(QQuickItem* in, const QString& text) {
  if (in->property("text").toString() == text &&
      in->metaObject()->indexOfSignal("clicked()") >= 0) {
    return in;
  }
  for (QQuickItem* child : in->childItems()) {
    if (QQuickItem* found = labelled(child, text)) return found;
  }
  return nullptr;
}

TEST_F(Reduced, OneClickAnswersAQuestionAndEscapeSaysNo) {
  Motion::setReducedForTesting(true);
  QuickScene scene;
  QQuickItem* root = scene.load(kQuestion);
  ASSERT_TRUE(root);
  QObject* dialog = root->property("dialog").value<QObject*>();
  ASSERT_TRUE(dialog);
  struct Case {
    const char* button;
    bool confirmed;
  };
  for (const Case c : {Case{"Keep it", false}, Case{"Delete", true}}) {
    SCOPED_TRACE(c.button);
    // Each pass starts with an empty list, so an answer from the pass before cannot satisfy this
    // one.
    root->setProperty("answers", QVariantList());
    QQuickItem* ask = labelled(root, QStringLiteral("Delete account"));
    ASSERT_TRUE(ask);
    QTest::mouseMove(&scene.window(), centreOf(ask));
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, centreOf(ask));
    testing::spin(50);
    ASSERT_TRUE(dialog->property("visible").toBool());
    // The search starts at the window's content item and not at the page, because an open popup is
    // shown in the window's overlay, outside the page's own children.
    QQuickItem* button = labelled(scene.window().contentItem(), QString::fromLatin1(c.button));
    ASSERT_TRUE(button);
    QTest::mouseMove(&scene.window(), centreOf(button));
    testing::spin(20);
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, centreOf(button));
    testing::spin(50);
    EXPECT_FALSE(dialog->property("visible").toBool());
    // Comparing the whole list also checks the count: a click that answered twice would leave two
    // entries.
    EXPECT_EQ(root->property("answers").toList(), QVariantList{c.confirmed});
  }

  // The last pass left a true in the list, so it is cleared before Escape is tried.
  root->setProperty("answers", QVariantList());
  QMetaObject::invokeMethod(dialog, "open");
  testing::spin(50);
  QTest::keyClick(&scene.window(), Qt::Key_Escape);
  testing::spin(50);
  EXPECT_FALSE(dialog->property("visible").toBool());
  EXPECT_EQ(root->property("answers").toList(), QVariantList{false});
}

TEST_F(Reduced, TheScrimDimsThePageBehindADialog) {
  Motion::setReducedForTesting(true);
  QuickScene scene;
  QQuickItem* root = scene.load(kQuestion);
  ASSERT_TRUE(root);
  QMetaObject::invokeMethod(root->property("dialog").value<QObject*>(), "open");
  testing::spin(50);
  const QImage frame = scene.grab();
  // The point (4, 4) is clear of the page's button, which starts at (20, 20). With the scrim's
  // alpha of 153, the background (11, 10, 12) becomes (4, 4, 5); the undimmed colour differs by at
  // least 6 per channel, so a tolerance of 3 tells them apart.
  EXPECT_TRUE(near(frame.pixel(4, 4), blend(opaque(palette::background), palette::scrim)))
      << std::hex << frame.pixel(4, 4);
  EXPECT_LT(qGray(frame.pixel(4, 4)), qGray(opaque(palette::background)));
}

TEST_F(Reduced, MenuSwitchAndTextButtonWearTheTheme) {
  Motion::setReducedForTesting(true);
  QuickScene scene;
  QQuickItem* root = scene.load(R"(
    import QtQuick
    import Vexo.Theme
    Item {
      width: 400; height: 400
      property alias menu: menu
      Toggle { x: 20; y: 20 }
      TextButton { objectName: "text-button"; x: 20; y: 80; width: 200; text: "Try again" }
      VexoMenu {
        id: menu
        x: 200; y: 150
        VexoMenuItem { text: "Never" }
        VexoMenuItem { text: "30 min"; current: true }
      }
    })");
  ASSERT_TRUE(root);
  QMetaObject::invokeMethod(root->property("menu").value<QObject*>(), "open");
  testing::spin(50);
  // The switch is probed at 34: its position of 20, an inset of 3 and then 11 to the middle of the
  // thumb.
  QImage frame = scene.grab();
  // The switch's thumb when off: secondary ink over the raised track.
  EXPECT_TRUE(near(frame.pixel(20 + 3 + 11, 20 + 3 + 11),
                   blend(opaque(palette::raisedSurface), palette::secondaryInk)))
      << std::hex << frame.pixel(34, 34);
  // The menu's card is the surface, well inside it, to the right of the items' texts.
  EXPECT_TRUE(near(frame.pixel(200 + 170, 150 + 20), opaque(palette::surface), 2))
      << std::hex << frame.pixel(370, 170);

  // The menu is closed first so that it plays no part in the press that follows.
  QMetaObject::invokeMethod(root->property("menu").value<QObject*>(), "close");
  QTest::mousePress(&scene.window(), Qt::LeftButton, {}, QPoint(25, 85));
  testing::spin(30);
  // The frame is taken before the release, because the tint shows only while the button is held.
  // The expected colour is (41, 22, 23) against a background of (11, 10, 12).
  frame = scene.grab();
  EXPECT_TRUE(near(frame.pixel(25, 85), blend(opaque(palette::background), palette::accentTint)))
      << std::hex << frame.pixel(25, 85);
  QTest::mouseRelease(&scene.window(), Qt::LeftButton, {}, QPoint(25, 85));
}

/// The accessible called `name` under `in`, as assistive technology walks the tree.
QAccessibleInterface* accessibleNamed(QAccessibleInterface* in, const QString& name) {
  // Null is accepted so that the result of a query or of child() can be passed in unchecked.
  if (!in) return nullptr;
  if (in->text(QAccessible::Name) == name) return in;
  for (int i = 0; i < in->childCount(); ++i) {
    if (QAccessibleInterface* found = accessibleNamed(in->child(i), name)) return found;
  }
  return nullptr;
}

TEST_F(Reduced, ADisclosureIsAnnouncedAsAnExpandableButton) {
  QuickScene scene;
  QQuickItem* root = scene.load(R"(
    import QtQuick
    import Vexo.Theme
    Column {
      property int presses: 0
      property alias open: help.expanded
      Disclosure {
        id: help
        width: 200; height: 24
        name: "What do I need to enter here?"
        Accessible.role: Accessible.Button
        Accessible.name: name
        onActivated: parent.presses++
      }
    })");
  ASSERT_TRUE(root);
  // The search begins at the window, so it also proves that the disclosure can be reached through
  // the accessible tree.
  QAccessibleInterface* toggle = accessibleNamed(
      QAccessible::queryAccessibleInterface(&scene.window()), "What do I need to enter here?");
  ASSERT_TRUE(toggle);
  EXPECT_EQ(toggle->role(), QAccessible::Button);
  EXPECT_TRUE(toggle->state().expandable);
  EXPECT_FALSE(toggle->state().expanded);
  EXPECT_TRUE(toggle->state().collapsed);
  root->setProperty("open", true);
  // state() is asked again after the change; the state object read earlier would not follow it.
  EXPECT_TRUE(toggle->state().expanded);
  ASSERT_TRUE(toggle->actionInterface());
  // Presses the way assistive technology does, without mouse or keyboard, and must reach the same
  // activated handler.
  toggle->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(root->property("presses").toInt(), 1);
}

TEST_F(Reduced, MarkDrawsAtItsHeight) {
  QuickScene scene;
  QQuickItem* mark = scene.load(R"(
    import QtQuick
    import Vexo.Theme
    VexoMark { size: 116 })");
  ASSERT_TRUE(mark);
  // 116 is half of the grid's height of 232, so the width is half of 256, which is 128.
  EXPECT_DOUBLE_EQ(mark->height(), 116);
  EXPECT_DOUBLE_EQ(mark->width(), 128);
  QImage frame = scene.grab();
  // The first point lies in the left stem, the second in the bar of the right stem. The scene sets
  // no fill, so the default of 1 applies and the bar is drawn.
  EXPECT_TRUE(near(frame.pixel(15, 100), qRgb(255, 255, 255)));
  EXPECT_TRUE(near(frame.pixel(125, 57), 0xFFFF6666u));
}

}  // namespace
}  // namespace vexo::ui
