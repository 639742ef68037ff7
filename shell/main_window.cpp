#include "shell/main_window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>

namespace vexo::shell {

MainWindow::MainWindow(ui::Messenger& messenger, const QUrl& root) {
  setResizeMode(QQuickView::SizeRootObjectToView);
  resize(1080, 700);
  setMinimumSize(QSize(380, 640));
  setTitle(QStringLiteral("VEXO"));
  setColor(QColor(11, 10, 12));
  if (QScreen* s = screen()) {
    const QRect area = s->availableGeometry();
    setPosition(area.center() - QPoint(width() / 2, height() / 2));
  }
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  quit->setContext(Qt::WindowShortcut);
  connect(quit, &QShortcut::activated, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

  const std::string resources = bundleResources();
  serviceChannel_ =
      std::make_unique<ServiceChannel>(messenger, resources, installedPaths(resources), admin_);
  tray_ = std::make_unique<TrayController>(messenger, this);
  login_ = std::make_unique<LoginChannel>(
      messenger,
      Autostart(Autostart::standardFile(), QCoreApplication::applicationFilePath().toStdString()));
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
  return QQuickView::event(event);
}

}  // namespace vexo::shell
