// The UI inside the shell's window: the engine's QML modules, the root view and the start-up.
#pragma once

#include <QQmlEngine>
#include <QQuickView>
#include <QUrl>

#include "ui/channels/method_channel.h"

namespace vexo::ui::app {

/// Makes the UI's QML modules importable in the window's engine.
void prepareEngine(QQmlEngine& engine);

/// The root view's QML file.
QUrl rootView();

/// Runs the start-up with the shell's channels; the root view gets the app once the daemon has
/// answered. What it makes lives until the process ends.
void startUi(Messenger& messenger, QQuickView& window);

}  // namespace vexo::ui::app
