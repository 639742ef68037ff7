/*
 * Exposes an AccountPage to QML. Each property reads the page afresh and converts the result to a
 * Qt type, and each invokable passes the user's input on. Nothing is cached here: the page calls
 * its `changed`, the view emits the signal of that name, and QML reads the properties again.
 */
#include "ui/account/account_view.h"

#include "ui/models/texts.h"
#include "ui/purchase/purchase_view.h"
#include "ui/quick/convert.h"

namespace vexo::ui::views {

AccountView::AccountView(Account account, AccountPageDeps deps, QObject* parent) : QObject(parent) {
  if (!deps.openPurchase) {
    // Set before `deps` is moved into the page. The captures bind to the client and runtime that
    // `deps` refers to, not to `deps` itself, so they stay valid after the move.
    deps.openPurchase = [this, &client = deps.client, &runtime = deps.runtime](
                            PurchaseMode mode, const Account& a, std::optional<int> devices,
                            PurchaseController::Finished finished) {
      emit purchase(PurchaseView::open(this, mode, a, client, runtime.timers, runtime.openUrl,
                                       std::move(finished), devices));
    };
  }
  page_ = std::make_unique<AccountPage>(std::move(account), std::move(deps));
  // Connected only once the page exists; what it stored while being built is seen at the first
  // read.
  page_->changed = [this] { emit changed(); };
}

namespace {

QVariantList deviceList(const AccountPage& p) {
  QVariantList devices;
  // Looks the same as an account without devices; devicesLoaded() tells the two apart.
  if (!p.devices()) return devices;
  for (const Device& d : *p.devices()) {
    devices.append(QVariantMap{
        {"id", qs(d.id)},
        {"name", qs(d.name)},
        {"added", d.addedAt ? QVariant(qs("Added " + longDate(*d.addedAt))) : QVariant()},
        {"thisDevice", d.thisDevice}});
  }
  return devices;
}

QVariant dedicatedIpMap(const AccountPage& p) {
  const std::optional<DedicatedIpCard> card = p.dedicatedIpCard();
  // No card becomes undefined, so QML can test the property itself.
  if (!card) return {};
  QVariantList lines;
  for (const DedicatedIpLine& l : card->lines) {
    lines.append(QVariantMap{{"address", qs(l.address)}, {"text", qs(l.text)}, {"ended", l.ended}});
  }
  return QVariantMap{
      {"offer", qopt(card->offer)}, {"lines", lines}, {"button", qopt(card->button)}};
}

}  // namespace

// The card is worked out on every read, so the figure follows the clock at that moment.
QString AccountView::figure() const {
  return qs(page_->timeCard().figure);
}

QString AccountView::unit() const {
  return qs(page_->timeCard().unit);
}

QString AccountView::line() const {
  return qs(page_->timeCard().line);
}

bool AccountView::expired() const {
  return page_->timeCard().expired;
}

bool AccountView::addTimeShown() const {
  return page_->timeCard().addTime;
}

QString AccountView::number() const {
  return qs(page_->numberText());
}

bool AccountView::numberShown() const {
  return page_->numberShown();
}

QString AccountView::eyeTooltip() const {
  return qs(page_->eyeTooltip());
}

bool AccountView::copied() const {
  return page_->copied();
}

QString AccountView::copyTooltip() const {
  return qs(page_->copyTooltip());
}

QVariant AccountView::numberError() const {
  return qopt(page_->numberError());
}

QVariant AccountView::deviceCount() const {
  return qopt(page_->deviceCount());
}

QVariant AccountView::devicesError() const {
  return qopt(page_->devicesError());
}

bool AccountView::devicesLoaded() const {
  return page_->devices().has_value();
}

QVariantList AccountView::devices() const {
  return deviceList(*page_);
}

bool AccountView::moreDevices() const {
  return page_->moreDevices();
}

QVariant AccountView::deleteError() const {
  return qopt(page_->deleteError());
}

// This and asksDelete() compare the same question, so at most one of the dialogs is asked for at a
// time.
bool AccountView::asksNewNumber() const {
  return page_->question() == AccountQuestion::newNumber;
}

bool AccountView::asksDelete() const {
  return page_->question() == AccountQuestion::deleteAccount;
}

bool AccountView::test() const {
  return page_->account().test;
}

QVariant AccountView::dedicatedIp() const {
  return dedicatedIpMap(*page_);
}

void AccountView::toggleNumber() {
  page_->toggleNumber();
}
void AccountView::copyNumber() {
  page_->copyNumber();
}
void AccountView::askNewNumber() {
  page_->askNewNumber();
}
void AccountView::askDelete() {
  page_->askDelete();
}
void AccountView::answer(bool confirmed) {
  page_->answer(confirmed);
}
// The page ignores another number or an equal account, so `changed` is emitted only for a real
// difference.
void AccountView::follow(const Account& account) {
  page_->follow(account);
}
void AccountView::removeDevice(const QString& id) {
  page_->removeDevice(ss(id));
}
void AccountView::addTime() {
  page_->addTime();
}
void AccountView::buyDevices() {
  page_->buyDevices();
}
void AccountView::buyDedicatedIp() {
  page_->buyDedicatedIp();
}
void AccountView::signOut() {
  page_->signOut();
}
void AccountView::close() {
  // QML calls this on the object itself, so deletion waits for the event loop; deleting at once
  // would pull the object from under the running call. The page goes with it, and answers that
  // arrive later are dropped.
  deleteLater();
}

}  // namespace vexo::ui::views
