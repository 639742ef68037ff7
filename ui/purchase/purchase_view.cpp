#include "ui/purchase/purchase_view.h"

#include "ui/models/texts.h"
#include "ui/quick/convert.h"

namespace vexo::ui::views {

QVariantMap noteMap(const PurchaseNote& note) {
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

}  // namespace vexo::ui::views
