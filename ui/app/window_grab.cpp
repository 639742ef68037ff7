// Writes what an X window shows to a PNG: `window-grab WINDOW-ID FILE`. The window tests read a
// real window's pixels with it, since their own process draws offscreen.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  bool ok = false;
  const WId window = args.size() == 3 ? args[1].toULongLong(&ok) : 0;
  if (!ok) {
    std::fputs("usage: window-grab WINDOW-ID FILE\n", stderr);
    return 2;
  }
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window);
  if (shot.isNull() || !shot.toImage().save(args[2], "PNG")) {
    std::fputs("window-grab: no picture of that window\n", stderr);
    return 1;
  }
  return 0;
}
