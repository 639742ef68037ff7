#include "ui/account/account_view.h"

#include "ui/models/texts.h"
#include "ui/purchase/purchase_view.h"
#include "ui/quick/convert.h"

namespace vexo::ui::views {

AccountView::AccountView(Account account, AccountPageDeps deps, QObject* parent) : QObject(parent) {
  if (!deps.openPurchase) {
    deps.openPurchase = [this, &client = deps.client, &runtime = deps.runtime](
                            PurchaseMode mode, const Account& a, std::optional<int> devices,
                            PurchaseController::Finished finished) {
      emit purchase(PurchaseView::open(this, mode, a, client, runtime.timers, runtime.openUrl,
                                       std::move(finished), devices));
    };
  }
  page_ = std::make_unique<AccountPage>(std::move(account), std::move(deps));
  page_->changed = [this] { emit changed(); };
}

QVariantMap AccountView::state() const {
  const AccountPage& p = *page_;
  const TimeCard t = p.timeCard();
  QVariantList devices;
  if (p.devices()) {
    for (const Device& d : *p.devices()) {
      devices.append(QVariantMap{
          {"id", qs(d.id)},
          {"name", qs(d.name)},
          {"added", d.addedAt ? QVariant(qs("Added " + longDate(*d.addedAt))) : QVariant()},
          {"thisDevice", d.thisDevice}});
    }
  }
  QVariantMap m{
      {"figure", qs(t.figure)},
      {"unit", qs(t.unit)},
      {"line", qs(t.line)},
      {"expired", t.expired},
      {"addTime", t.addTime},
      {"number", qs(p.numberText())},
      {"numberShown", p.numberShown()},
      {"eyeTooltip", qs(p.eyeTooltip())},
      {"copied", p.copied()},
      {"copyTooltip", qs(p.copyTooltip())},
      {"numberError", qopt(p.numberError())},
      {"deviceCount", qopt(p.deviceCount())},
      {"devicesError", qopt(p.devicesError())},
      {"devicesLoaded", p.devices().has_value()},
      {"devices", devices},
      {"moreDevices", p.moreDevices()},
      {"deleteError", qopt(p.deleteError())},
      {"asksNewNumber", p.question() == AccountQuestion::newNumber},
      {"asksDelete", p.question() == AccountQuestion::deleteAccount},
      {"newNumberShown", qopt(p.newNumberShown())},
      {"test", p.account().test},
  };
  if (std::optional<DedicatedIpCard> card = p.dedicatedIpCard()) {
    QVariantList lines;
    for (const DedicatedIpLine& l : card->lines) {
      lines.append(
          QVariantMap{{"address", qs(l.address)}, {"text", qs(l.text)}, {"ended", l.ended}});
    }
    m["dedicatedIp"] =
        QVariantMap{{"offer", qopt(card->offer)}, {"lines", lines}, {"button", qopt(card->button)}};
  }
  return m;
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
void AccountView::copyNewNumberAndClose() {
  page_->copyNewNumberAndClose();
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
  deleteLater();
}

}  // namespace vexo::ui::views
