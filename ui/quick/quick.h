// Puts the UI's QML modules and fonts into an engine and application.
#pragma once

#include <QQmlEngine>

namespace vexo::ui {

/// Makes every Vexo QML module importable in `engine` (they are linked in statically), and makes
/// US English the process's default locale.
void setUpQml(QQmlEngine& engine);

/// The application's default font: the text font at 15. Call after creating the application.
void setUpApplicationFont();

}  // namespace vexo::ui
