/*
 * Puts the dialog and page controllers into QML's terms: their state becomes variant maps, and the
 * user's input goes straight on to them. DangerView and PickerView emit `changed` themselves after
 * passing an input on. PurchaseView and AccountView instead relay their controller's own `changed`
 * callback, so their short invokables emit nothing. Each `state` map is built afresh when read.
 * AccountView can also supply the page's way of opening a purchase, which makes a PurchaseView and
 * hands it to QML through the `purchase` signal.
 */
#include "ui/views/page_views.h"

#include "ui/models/texts.h"
#include "ui/views/convert.h"

namespace vexo::ui::views {

QVariantMap locationButton(const LocationInfo& location, const std::vector<CountryInfo>& countries,
                           const std::vector<LocationInfo>& locations) {
  const LocationButtonLook look = locationButtonLook(location, countries, locations);
  return {{"label", qs(look.label)},
          {"flag", qopt(look.flag)},
          {"accessibleName", qs(look.accessibleName)},
          {"id", qs(location.id)}};
}

DangerView::DangerView(std::string site, DangerWarning::Finished finished, QObject* parent)
    : QObject(parent), dialog_(std::move(site), std::move(finished)) {}

QString DangerView::site() const {
  return qs(dialog_.site());
}

void DangerView::openAnyway() {
  dialog_.openAnyway();
  emit changed();
}

void DangerView::staySafe() {
  dialog_.staySafe();
  emit changed();
}

PickerView::PickerView(const std::vector<CountryInfo>& countries,
                       const std::vector<LocationInfo>& locations,
                       const std::optional<std::string>& selectedId,
                       LocationPicker::Finished finished, QObject* parent)
    : QObject(parent), picker_(countries, locations, selectedId, std::move(finished)) {
  // The rows are copied once, because the `rows` property is CONSTANT and QML will not read it
  // again. Every picker row is appended in order, including those without a location, so a QML
  // index is also an index into `picker_.rows()`.
  for (const PickerRow& r : picker_.rows()) {
    rows_.append(QVariantMap{{"flag", qs(r.flag)},
                             {"title", qs(r.title)},
                             {"subtitle", qopt(r.subtitle)},
                             {"available", r.locationId.has_value()},
                             {"selected", r.selected},
                             {"dim", r.dim}});
  }
}

void PickerView::pick(int index) {
  // The cast below would turn -1 into the largest size_t, so negative indexes stop here.
  if (index < 0) return;
  picker_.pick(static_cast<size_t>(index));
  emit changed();
}

void PickerView::close() {
  picker_.close();
  emit changed();
}

QVariantMap noteMap(const PurchaseNote& note) {
  // Indexed by the icon's enum value, so the order must follow the enum: value 2 gives "padlock".
  // A new icon needs its name at the matching position, or the lookup runs past the end or shows
  // the wrong picture.
  static const char* const kIcons[] = {"error",         "clock", "padlock",
                                       "openInBrowser", "check", "flask"};
  return {{"text", qs(note.text)},
          {"icon", QString(kIcons[static_cast<int>(note.icon)])},
          {"warning", note.warning}};
}

namespace {
QVariantList noteList(const std::vector<PurchaseNote>& notes) {
  QVariantList out;
  for (const PurchaseNote& n : notes) out.append(noteMap(n));
  return out;
}
}  // namespace

PurchaseView::PurchaseView(PurchaseMode mode, Account account, AccountClient& client,
                           Scheduler& timers, std::function<void(const std::string&)> openUrl,
                           PurchaseController::Finished finished, std::optional<int> devices,
                           QObject* parent)
    : QObject(parent),
      controller_(mode, std::move(account), client, timers, std::move(openUrl), std::move(finished),
                  devices) {
  // Set after the controller is built, so nothing it reports during construction is relayed.
  // Capturing `this` is sound because the controller is a member and goes with the view.
  controller_.changed = [this] { emit changed(); };
}

QVariantMap PurchaseView::state() const {
  const PurchaseController& c = controller_;
  QVariantList offers;
  for (const Offer& o : c.offers()) {
    offers.append(QVariantMap{{"id", qs(o.id)},
                              {"title", qs(o.title)},
                              {"text", qs(o.text)},
                              {"price", qs(o.price)},
                              {"enabled", o.enabled},
                              {"selected", o.id == c.selected()}});
  }
  // An offer counts as selected by comparing ids, and `testInvoice` checks that there is an
  // invoice before looking into it, so it is false without one.
  QVariantMap m{{"title", qs(c.title())},
                {"loading", c.loading()},
                {"offers", offers},
                {"payNote", noteMap(c.payNote())},
                {"payLabel", qs(c.payLabel())},
                {"payEnabled", c.payEnabled()},
                {"hasInvoice", c.invoice().has_value()},
                {"invoiceNotes", noteList(c.invoiceNotes())},
                {"waiting", c.waiting()},
                {"payPageEnabled", c.payPageEnabled()},
                {"simulateLabel", qs(c.simulateLabel())},
                {"simulateEnabled", c.simulateEnabled()},
                {"testInvoice", c.invoice() && c.invoice()->test},
                {"error", qopt(c.error())},
                {"busy", c.busy()},
                {"closed", c.closed()}};
  // Without a note the key is absent, so QML reads `state.offersNote` as undefined rather than as
  // an empty map.
  if (std::optional<PurchaseNote> n = c.offersNote()) m["offersNote"] = noteMap(*n);
  return m;
}

PurchaseView* PurchaseView::open(QObject* parent, PurchaseMode mode, Account account,
                                 AccountClient& client, Scheduler& timers,
                                 std::function<void(const std::string&)> openUrl,
                                 PurchaseController::Finished finished,
                                 std::optional<int> devices) {
  auto* dialog = new PurchaseView(mode, std::move(account), client, timers, std::move(openUrl),
                                  std::move(finished), devices, parent);
  // The controller reports its closing from inside one of its own calls, so the dialog is deleted
  // later, from the event loop, and not under the running code. Further changes after closing only
  // repeat the request, which Qt allows. A dialog that never closes goes with its parent.
  QObject::connect(dialog, &PurchaseView::changed, dialog, [dialog] {
    if (dialog->controller_.closed()) dialog->deleteLater();
  });
  return dialog;
}

void PurchaseView::choose(const QString& id) {
  controller_.choose(ss(id));
}
void PurchaseView::pay() {
  controller_.pay();
}
void PurchaseView::openPayPage() {
  controller_.openPayPage();
}
void PurchaseView::simulate() {
  controller_.simulate();
}
void PurchaseView::close() {
  controller_.close();
}

AccountView::AccountView(Account account, AccountPageDeps deps, AccountClient& client,
                         Scheduler& timers, std::function<void(const std::string&)> openUrl,
                         QObject* parent)
    : QObject(parent) {
  // Must be filled in before `deps` is moved into the page below. An opener given by the caller is
  // kept. The lambda holds `client` and `timers` by reference, so both must outlive this view,
  // while `openUrl` is copied for each later use. The dialog becomes a child of this view and is
  // destroyed with it.
  if (!deps.openPurchase) {
    deps.openPurchase = [this, &client, &timers, openUrl](PurchaseMode mode, const Account& a,
                                                          std::optional<int> devices,
                                                          PurchaseController::Finished finished) {
      emit purchase(
          PurchaseView::open(this, mode, a, client, timers, openUrl, std::move(finished), devices));
    };
  }
  page_ = std::make_unique<AccountPage>(std::move(account), std::move(deps));
  page_->changed = [this] { emit changed(); };
}

QVariantMap AccountView::state() const {
  const AccountPage& p = *page_;
  const TimeCard t = p.timeCard();
  QVariantList devices;
  // The list is empty both before the devices are loaded and when there are none; `devicesLoaded`
  // tells the two apart. A device without a date gets an invalid QVariant for `added`, not a text.
  if (p.devices()) {
    for (const Device& d : *p.devices()) {
      devices.append(QVariantMap{
          {"id", qs(d.id)},
          {"name", qs(d.name)},
          {"added", d.addedAt ? QVariant(qs("Added " + longDate(*d.addedAt))) : QVariant()},
          {"thisDevice", d.thisDevice}});
    }
  }
  // `question` crosses to QML as the enum's plain number, so reordering that enum changes what QML
  // sees.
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
      {"question", static_cast<int>(p.question())},
      {"newNumberShown", qopt(p.newNumberShown())},
      {"test", p.account().test},
  };
  // As with the offers note, the key exists only when there is a card to show.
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
  // QML calls this on the object itself, so deletion waits until the call has returned.
  deleteLater();
}

}  // namespace vexo::ui::views
