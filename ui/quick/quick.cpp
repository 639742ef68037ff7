#include "ui/quick/quick.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QGuiApplication>
#include <QLocale>

#include "ui/theme/text_style.h"

Q_IMPORT_QML_PLUGIN(VexoThemePlugin)
Q_IMPORT_QML_PLUGIN(VexoWidgetsPlugin)
Q_IMPORT_QML_PLUGIN(VexoScreensPlugin)

namespace vexo::ui {

void setUpQml(QQmlEngine& engine) {
  // The app is written in US English only: what QML formats by locale must not follow the user's.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

void setUpApplicationFont() {
  QGuiApplication::setFont(vexoText(15).font);
}

}  // namespace vexo::ui
