// An item that shows or hides a panel, told to assistive technology as a button that can expand,
// with its expanded state (Qt Quick's accessibility properties have no expanded state in Qt 6.4).
// Give it `Accessible.role: Accessible.Button` as well, so Qt Quick lists it among the
// accessible items.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickItem>
#include <QString>

namespace vexo::ui {

class Disclosure : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)

 public:
  explicit Disclosure(QQuickItem* parent = nullptr);

  bool expanded() const { return expanded_; }
  void setExpanded(bool expanded);
  QString name() const { return name_; }
  void setName(const QString& name);

  /// Installs the accessible interface of every Disclosure; idempotent.
  static void installAccessibility();

 signals:
  void expandedChanged();
  void nameChanged();
  /// Assistive technology pressed it.
  void activated();

 private:
  bool expanded_ = false;
  QString name_;
};

}  // namespace vexo::ui
