// The gallery's pictures: each names a QML document over one object of the gallery (bound to
// `subject`) and the window size it is shown at.
#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

#include "ui/gallery/gallery.h"

namespace vexo::ui::gallery {

struct Shot {
  QString name;  // the picture's file name without ".png"
  QSize size;
  QString qml;  // a document whose root is the picture; `subject` is the object below
  std::function<QObject*(Gallery&, QObject* parent)> subject;
};

/// Every screen at both layouts, every page and every dialog.
std::vector<Shot> shots();

}  // namespace vexo::ui::gallery
