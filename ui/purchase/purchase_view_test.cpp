/*
 * Drives the purchase dialog's object against a fake account client and a fake scheduler, and
 * checks that a plan answer and a later choice both reach its properties and its `changed` signal.
 */
#include "ui/purchase/purchase_view.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ui/testing/fake_account_client.h"
#include "ui/testing/fake_scheduler.h"

namespace vexo::ui::views {
namespace {

using testing::FakeAccountClient;

// Reads the selection from the offer maps as QML does; an empty string means that no offer is
// selected.
QString selectedOffer(const PurchaseView& view) {
  for (const QVariant& o : view.offers()) {
    if (o.toMap().value("selected").toBool()) return o.toMap().value("id").toString();
  }
  return {};
}

TEST(PurchaseViewTest, LoadedPricesAndAChoiceReachTheOffersAndTheSignal) {
  FakeAccountClient client;
  testing::FakeScheduler timers;
  PurchaseView view(PurchaseMode::time, Account{"VEXO 1234 5678 9012 3456", 1000, false}, client,
                    timers, nullptr, [](std::optional<Account>) {});
  QSignalSpy changed(&view, &PurchaseView::changed);
  EXPECT_TRUE(view.loading());
  EXPECT_FALSE(view.payEnabled());

  PlanList plans;
  plans.options = {{"1m", 1, 500}, {"3m", 3, 1350}};
  plans.methods = {"oxapay"};
  FakeAccountClient::answer(client.planAnswers, Outcome<PlanList>(plans));
  EXPECT_GE(changed.count(), 1);
  EXPECT_FALSE(view.loading());
  EXPECT_FALSE(view.offers().isEmpty());
  EXPECT_TRUE(view.payEnabled());

  // Clearing the spy drops the signals of the load, so the count of exactly 1 belongs to the
  // choice alone.
  changed.clear();
  view.choose("3m");
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(selectedOffer(view), "3m");
}

}  // namespace
}  // namespace vexo::ui::views
