/*
 * Builds the table of pictures that the render test draws. Three helpers wrap a QML type in a
 * small document with the page background: one fills the window with a screen, one insets a page
 * body and one opens a dialog. The documents refer to `subject`, so the caller must create that
 * object with the shot's function and bind it before loading the text. Nothing from the gallery is
 * created until that function is called.
 */
#include "ui/gallery/shots.h"

namespace vexo::ui::gallery {
namespace {

/// A whole screen on the page background, which the app's window gives it.
QString screen(const QString& type, const QString& property, QSize size) {
  // The two strings are filled in one call, taking %1 and %2. Each later arg() fills the lowest
  // marker left, so width goes to %3 and height to %4.
  return QStringLiteral(
             "import QtQuick\nimport Vexo.Theme\nimport Vexo.Screens\nRectangle { width: %3; "
             "height: %4; color: Theme.background\n  %1 { %2: subject; anchors.fill: parent } "
             "}\n")
      .arg(type, property)
      .arg(size.width())
      .arg(size.height());
}

/// A page's body on the page background, as the narrow layout shows it.
QString page(const QString& type, QSize size, const QString& extra = {}) {
  // `extra` lands right after `page: subject`, so it has to begin with a semicolon, as in "; wide:
  // true". The body is inset by 16 on both sides: at width 460 it is 428 wide.
  return QStringLiteral(
             "import QtQuick\nimport Vexo.Theme\nimport Vexo.Screens\nRectangle { width: %2; "
             "height: %3; color: Theme.background\n  %1 { x: 16; y: 16; width: parent.width - "
             "32; page: subject %4 } }\n")
      .arg(type)
      .arg(size.width())
      .arg(size.height())
      .arg(extra);
}

/// A dialog opened over the page background.
QString dialog(const QString& type, QSize size) {
  // The zero-interval timer fires once the event loop runs, after the document has loaded. A
  // caller that grabs the window without running the loop gets the page without its dialog.
  return QStringLiteral(
             "import QtQuick\nimport Vexo.Theme\nimport Vexo.Screens\nRectangle { width: %2; "
             "height: %3; color: Theme.background\n  %1 { id: shown; dialog: subject }\n  Timer { "
             "running: true; interval: 0; onTriggered: shown.open() } }\n")
      .arg(type)
      .arg(size.width())
      .arg(size.height());
}

}  // namespace

// The size is given twice in each entry, for the window and for the document's root. Both must
// agree, or the window colour shows beside the picture. Names must be unique, since they serve as
// lookup key and as file name.
std::vector<Shot> shots() {
  const QSize narrow(460, 760);
  const QSize wide(1080, 700);
  const QSize narrowest(380, 760);  // the window's minimum width
  auto home = [](TunnelView v) {
    // Captures the view by value, because the function is stored in the returned shot and runs
    // after `v` is gone.
    return [v](Gallery& g, QObject* parent) -> QObject* { return g.home(v, parent); };
  };
  return {
      {"home-disconnected-narrow", narrow, screen("HomeScreen", "home", narrow),
       home(Gallery::disconnected())},
      {"home-connected-narrow", narrow, screen("HomeScreen", "home", narrow),
       home(Gallery::connected())},
      {"home-connected-wide", wide, screen("HomeScreen", "home", wide), home(Gallery::connected())},
      {"home-disconnected-wide", wide, screen("HomeScreen", "home", wide),
       home(Gallery::disconnected())},
      {"sign-in", narrow, screen("SignInGate", "view", narrow),
       [](Gallery& g, QObject* p) { return g.signIn(p); }},
      {"sign-in-narrowest", narrowest, screen("SignInGate", "view", narrowest),
       [](Gallery& g, QObject* p) { return g.signIn(p); }},
      {"new-number-narrowest", narrowest, dialog("NewNumberDialog", narrowest),
       [](Gallery& g, QObject* p) { return g.newNumber(p); }},
      {"home-connected-narrowest", narrowest, screen("HomeScreen", "home", narrowest),
       home(Gallery::connected())},
      {"settings", QSize(460, 1100), page("SettingsBody", QSize(460, 1100)),
       [](Gallery& g, QObject* p) { return g.settings(Gallery::connected(), p); }},
      {"account", QSize(460, 1000), page("AccountBody", QSize(460, 1000)),
       [](Gallery& g, QObject* p) { return g.accountPage(p); }},
      {"account-narrowest", QSize(380, 1000), page("AccountBody", QSize(380, 1000)),
       [](Gallery& g, QObject* p) { return g.accountPage(p); }},
      {"settings-narrowest", QSize(380, 1200), page("SettingsBody", QSize(380, 1200)),
       [](Gallery& g, QObject* p) { return g.settings(Gallery::connected(), p); }},
      {"account-wide", QSize(960, 760), page("AccountBody", QSize(960, 760), "; wide: true"),
       [](Gallery& g, QObject* p) { return g.accountPage(p); }},
      {"purchase", QSize(460, 860), dialog("PurchaseDialog", QSize(460, 860)),
       [](Gallery& g, QObject* p) { return g.purchase(p); }},
      {"location-picker", QSize(460, 700), dialog("LocationPicker", QSize(460, 700)),
       [](Gallery& g, QObject* p) { return g.picker(p); }},
      {"dangerous-site", QSize(520, 600), dialog("DangerDialog", QSize(520, 600)),
       [](Gallery& g, QObject* p) { return g.danger(p); }},
  };
}

}  // namespace vexo::ui::gallery
