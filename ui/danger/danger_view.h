// The dangerous-site dialog's object that QML binds to.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include <string>

#include "ui/danger/danger_warning.h"

namespace vexo::ui::views {

// Lets QML show the dialog and answer it. `site` is constant, while `closed` is read again after
// each `changed`.
class DangerView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the home screen")
  Q_PROPERTY(QString site READ site CONSTANT)
  Q_PROPERTY(bool closed READ closed NOTIFY changed)

 public:
  DangerView(std::string site, DangerWarning::Finished finished, QObject* parent = nullptr);
  QString site() const;
  bool closed() const { return dialog_.closed(); }
  Q_INVOKABLE void openAnyway();
  Q_INVOKABLE void staySafe();

 signals:
  void changed();

 private:
  // Held by value, so destroying this object without an answer reports false through `finished`.
  DangerWarning dialog_;
};

}  // namespace vexo::ui::views
