// vexo-gallery FOLDER: writes a picture of every screen, page and dialog into FOLDER, drawn
// offscreen with the gallery's fixed data.
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "ui/gallery/shots.h"
#include "ui/quick/quick.h"

// Returns 0 when all pictures were written, 1 when the folder or a picture failed, and 2 for a
// wrong call. One failed shot does not stop the others.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vexo-gallery FOLDER\n");
    return 2;
  }
  // Qt picks the platform when the application object is made, so this has to come first. A
  // platform already set by the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  vexo::ui::setUpApplicationFont();
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.exists() && !QDir().mkpath(folder.path())) {
    std::fprintf(stderr, "vexo-gallery: cannot make %s\n", argv[1]);
    return 1;
  }
  vexo::ui::gallery::Gallery gallery;
  int failures = 0;
  for (const vexo::ui::gallery::Shot& shot : vexo::ui::gallery::shots()) {
    // The locals are destroyed in reverse order: the QML root goes before the holder that owns its
    // subject, and the engine goes last.
    QQmlEngine engine;
    vexo::ui::setUpQml(engine);
    QObject holder;
    engine.rootContext()->setContextProperty(QStringLiteral("subject"),
                                             shot.subject(gallery, &holder));
    QQuickWindow window;
    window.resize(shot.size);
    QQmlComponent component(&engine);
    component.setData(shot.qml.toUtf8(), QUrl());
    std::unique_ptr<QObject> root(component.create());
    auto* item = qobject_cast<QQuickItem*>(root.get());
    // Catches both QML that failed to load and a root that is no visual item.
    if (!item) {
      std::fprintf(stderr, "vexo-gallery: %s: %s\n", qPrintable(shot.name),
                   qPrintable(component.errorString()));
      ++failures;
      continue;
    }
    // This sets only the visual parent; `root` still owns the item.
    item->setParentItem(window.contentItem());
    window.show();
    QTimer::singleShot(400, &app, &QCoreApplication::quit);  // let the transitions settle
    app.exec();
    const QString file = folder.filePath(shot.name + QStringLiteral(".png"));
    if (!window.grabWindow().save(file)) ++failures;
    std::printf("%s\n", qPrintable(file));
  }
  return failures == 0 ? 0 : 1;
}
