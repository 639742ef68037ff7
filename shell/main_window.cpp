#include "shell/main_window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace vexo::shell {

MainWindow::MainWindow(ui::Messenger& messenger, const QUrl& root,
                       const std::function<void(QQmlEngine&)>& prepare) {
  setResizeMode(QQuickView::SizeRootObjectToView);
  resize(1080, 700);
  setMinimumSize(QSize(380, 640));
  setTitle(QStringLiteral("VEXO"));
  setColor(QColor(11, 10, 12));
  if (QScreen* s = screen()) {
    const QRect area = s->availableGeometry();
    setPosition(area.center() - QPoint(width() / 2, height() / 2));
  }

  const std::string resources = bundleResources();
  serviceChannel_ =
      std::make_unique<ServiceChannel>(messenger, resources, installedPaths(resources), admin_);
  tray_ = std::make_unique<TrayController>(messenger, this);
  login_ = std::make_unique<LoginChannel>(
      messenger,
      Autostart(Autostart::standardFile(), QCoreApplication::applicationFilePath().toStdString()));
  if (prepare) prepare(*engine());
  setSource(root);
}

MainWindow::~MainWindow() = default;

bool MainWindow::event(QEvent* event) {
  if (event->type() == QEvent::Close) {
    // The process, the tray and the UI keep running; the tray or a second launch shows it again.
    event->ignore();
    hide();
    return true;
  }
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    // Ctrl+Q quits from anywhere in the window, before the view's items see the key.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Q)) {
      event->accept();
      if (event->type() == QEvent::KeyPress) {
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
      }
      return true;
    }
  }
  return QQuickView::event(event);
}

}  // namespace vexo::shell
