/*
 * Presents Disclosure to assistive technology as an expandable button. Constructing the first one
 * installs a factory, which Qt asks for an item's accessible interface. That interface keeps no
 * copy of the item's state and reads it at each query, so setExpanded() only has to announce that
 * something changed. A press goes the other way: doAction() emits activated and leaves expanded
 * alone, so whoever handles the signal changes the state.
 */
#include "ui/theme/disclosure.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleObject>
#include <QQuickWindow>

namespace vexo::ui {
namespace {

class DisclosureAccessible final : public QAccessibleObject, public QAccessibleActionInterface {
 public:
  explicit DisclosureAccessible(Disclosure* item) : QAccessibleObject(item) {}

  Disclosure* item() const { return static_cast<Disclosure*>(object()); }

  QWindow* window() const override { return item()->window(); }
  QAccessibleInterface* parent() const override {
    // Ancestors without an accessible interface are passed over; if none has one, the window is
    // the parent.
    for (QQuickItem* p = item()->parentItem(); p; p = p->parentItem()) {
      if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(p)) return i;
    }
    return QAccessible::queryAccessibleInterface(item()->window());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? item()->name() : QString();
  }
  QRect rect() const override {
    // toAlignedRect() rounds outwards to cover the whole item: x 10.4 with width 20.2 becomes 10
    // to 31.
    const QRectF scene = item()->mapRectToScene(QRectF(0, 0, item()->width(), item()->height()));
    const QPoint origin = item()->window() ? item()->window()->mapToGlobal(QPoint()) : QPoint();
    return scene.toAlignedRect().translated(origin);
  }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.expandable = true;
    s.expanded = item()->expanded();
    s.collapsed = !item()->expanded();
    s.invisible = !item()->isVisible();
    s.focusable = item()->activeFocusOnTab();
    s.focused = item()->hasActiveFocus();
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    // Qt finds the actions through this cast. The static_cast matters because the action interface
    // is a second base at its own address, which a plain this turned into void* would miss.
    if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return QAccessibleObject::interface_cast(t);
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction()) emit item()->activated();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* disclosureFactory(const QString& className, QObject* object) {
  // Qt asks with the object's own class name and then with those of its base classes, so types
  // derived in QML end up here too.
  if (className != QLatin1String(Disclosure::staticMetaObject.className())) return nullptr;
  return new DisclosureAccessible(static_cast<Disclosure*>(object));
}

}  // namespace

Disclosure::Disclosure(QQuickItem* parent) : QQuickItem(parent) {
  installAccessibility();
}

void Disclosure::installAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(disclosureFactory);
    return true;
  }();
  (void)installed;
}

void Disclosure::setExpanded(bool expanded) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  emit expandedChanged();
  if (QAccessible::isActive()) {
    // The state in the event marks which flags changed, not their new values. Both are set because
    // expanded and collapsed flip together.
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
  }
}

void Disclosure::setName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  emit nameChanged();
}

}  // namespace vexo::ui
