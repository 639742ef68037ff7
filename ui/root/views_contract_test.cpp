// Every property a view object shows QML either never changes or has a signal that tells of its
// changes: a property without one would show QML its first value for good.
#include <gtest/gtest.h>

#include <QMetaProperty>

#include "ui/account/account_view.h"
#include "ui/danger/danger_view.h"
#include "ui/locations/location_views.h"
#include "ui/purchase/purchase_view.h"
#include "ui/root/app_view.h"
#include "ui/settings/settings_view.h"

namespace vexo::ui::views {
namespace {

TEST(ViewContract, EveryPropertyIsConstantOrTellsOfItsChanges) {
  const QMetaObject* views[] = {
      &AppView::staticMetaObject,      &HomeView::staticMetaObject,
      &SignInView::staticMetaObject,   &NewNumberView::staticMetaObject,
      &SettingsView::staticMetaObject, &AccountView::staticMetaObject,
      &PurchaseView::staticMetaObject, &PickerView::staticMetaObject,
      &DangerView::staticMetaObject,
  };
  for (const QMetaObject* meta : views) {
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
      const QMetaProperty p = meta->property(i);
      EXPECT_TRUE(p.isConstant() || p.hasNotifySignal()) << meta->className() << "::" << p.name();
      EXPECT_FALSE(p.isWritable()) << meta->className() << "::" << p.name();
    }
  }
}

}  // namespace
}  // namespace vexo::ui::views
