// The icons the screens use, as characters of the icon font (`Theme.iconFamily`).
// Show one with `VexoIcon { glyph: Icons.info }`.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace vexo::ui {

// Gives each icon to QML as a constant string property and to C++ as a static getter of the same
// name. An icon needs both lines: without its VEXO_ICON line the READ getter does not exist and
// the build breaks, and without its Q_PROPERTY line QML cannot see it. The macro puts the
// codepoint into one QChar, which holds 16 bits, so a code above 0xFFFF does not fit;
// VEXO_ICON(info, 0xe88f) gives a one-character string. Each code lies in Unicode's private use
// area (U+E000 to U+F8FF), so it has a meaning only in the icon font.
class Icons : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

#define VEXO_ICON(name, codepoint)    \
 public:                              \
  static QString name() {             \
    return QString(QChar(codepoint)); \
  }

  Q_PROPERTY(QString power READ power CONSTANT)
  Q_PROPERTY(QString person READ person CONSTANT)
  Q_PROPERTY(QString tune READ tune CONSTANT)
  Q_PROPERTY(QString back READ back CONSTANT)
  Q_PROPERTY(QString chevronLeft READ chevronLeft CONSTANT)
  Q_PROPERTY(QString chevronRight READ chevronRight CONSTANT)
  Q_PROPERTY(QString expandMore READ expandMore CONSTANT)
  Q_PROPERTY(QString expandLess READ expandLess CONSTANT)
  Q_PROPERTY(QString close READ close CONSTANT)
  Q_PROPERTY(QString check READ check CONSTANT)
  Q_PROPERTY(QString checkCircle READ checkCircle CONSTANT)
  Q_PROPERTY(QString clock READ clock CONSTANT)
  Q_PROPERTY(QString timer READ timer CONSTANT)
  Q_PROPERTY(QString info READ info CONSTANT)
  Q_PROPERTY(QString error READ error CONSTANT)
  Q_PROPERTY(QString warning READ warning CONSTANT)
  Q_PROPERTY(QString copy READ copy CONSTANT)
  Q_PROPERTY(QString visibility READ visibility CONSTANT)
  Q_PROPERTY(QString visibilityOff READ visibilityOff CONSTANT)
  Q_PROPERTY(QString location READ location CONSTANT)
  Q_PROPERTY(QString globe READ globe CONSTANT)
  Q_PROPERTY(QString shield READ shield CONSTANT)
  Q_PROPERTY(QString settings READ settings CONSTANT)
  Q_PROPERTY(QString refresh READ refresh CONSTANT)
  Q_PROPERTY(QString logout READ logout CONSTANT)
  Q_PROPERTY(QString remove READ remove CONSTANT)
  Q_PROPERTY(QString add READ add CONSTANT)
  Q_PROPERTY(QString devices READ devices CONSTANT)
  Q_PROPERTY(QString lock READ lock CONSTANT)
  Q_PROPERTY(QString search READ search CONSTANT)
  Q_PROPERTY(QString openExternal READ openExternal CONSTANT)
  Q_PROPERTY(QString card READ card CONSTANT)
  Q_PROPERTY(QString more READ more CONSTANT)
  Q_PROPERTY(QString shieldAlert READ shieldAlert CONSTANT)
  Q_PROPERTY(QString bolt READ bolt CONSTANT)
  Q_PROPERTY(QString lan READ lan CONSTANT)
  Q_PROPERTY(QString login READ login CONSTANT)
  Q_PROPERTY(QString chip READ chip CONSTANT)
  Q_PROPERTY(QString download READ download CONSTANT)
  Q_PROPERTY(QString renew READ renew CONSTANT)

  VEXO_ICON(power, 0xe8ac)  // the rounded power symbol
  VEXO_ICON(person, 0xe7fd)
  VEXO_ICON(tune, 0xe429)  // the slider icon
  VEXO_ICON(back, 0xe2ea)  // rounded back chevron
  VEXO_ICON(chevronLeft, 0xe5cb)
  VEXO_ICON(chevronRight, 0xe5cc)
  VEXO_ICON(expandMore, 0xe5cf)
  VEXO_ICON(expandLess, 0xe5ce)
  VEXO_ICON(close, 0xe5cd)
  VEXO_ICON(check, 0xe5ca)
  VEXO_ICON(checkCircle, 0xe86c)
  VEXO_ICON(clock, 0xe8b5)
  VEXO_ICON(timer, 0xe425)
  VEXO_ICON(info, 0xe88f)
  VEXO_ICON(error, 0xe001)
  VEXO_ICON(warning, 0xf083)
  VEXO_ICON(copy, 0xe14d)
  VEXO_ICON(visibility, 0xe8f4)
  VEXO_ICON(visibilityOff, 0xe8f5)
  VEXO_ICON(location, 0xe0c8)
  VEXO_ICON(globe, 0xe80b)
  VEXO_ICON(shield, 0xe9e0)
  VEXO_ICON(settings, 0xe8b8)
  VEXO_ICON(refresh, 0xe5d5)
  VEXO_ICON(logout, 0xe9ba)
  VEXO_ICON(remove, 0xe872)
  VEXO_ICON(add, 0xe145)
  VEXO_ICON(devices, 0xe1b1)
  VEXO_ICON(lock, 0xe897)
  VEXO_ICON(search, 0xe8b6)
  VEXO_ICON(openExternal, 0xe89e)
  VEXO_ICON(card, 0xe870)
  VEXO_ICON(more, 0xe5d3)
  VEXO_ICON(shieldAlert, 0xf014)  // a shield with an exclamation mark
  VEXO_ICON(bolt, 0xea0b)
  VEXO_ICON(lan, 0xeb2f)  // the network symbol
  VEXO_ICON(login, 0xea77)
  VEXO_ICON(chip, 0xe322)
  VEXO_ICON(download, 0xf090)  // an arrow into a tray
  VEXO_ICON(renew, 0xe863)
#undef VEXO_ICON

 public:
  // The QML engine makes the singleton through this constructor, so it must stay callable without
  // arguments. The object holds no state: the getters are static, so C++ can call Icons::info()
  // without an instance, and the CONSTANT properties have no change signal, so a binding to an
  // icon is not evaluated again on its account. The macro is undefined just above, which keeps it
  // out of the files that include this one; a new icon therefore goes before that line.
  explicit Icons(QObject* parent = nullptr) : QObject(parent) {}
};

}  // namespace vexo::ui
