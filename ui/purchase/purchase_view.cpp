/*
 * Exposes the purchase controller to Qt Quick. Getters convert its strings, offers and notes to Qt
 * types on each read and keep no copies, so the controller stays the one place with state. User
 * actions are passed straight to it, and its `changed` callback becomes the Qt signal that tells
 * the interface to read again. A dialog made by open() deletes itself after the controller closes.
 */
#include "ui/purchase/purchase_view.h"

#include "ui/models/texts.h"
#include "ui/quick/convert.h"

namespace vexo::ui::views {

QVariantMap noteMap(const PurchaseNote& note) {
  // Indexed by the enum's value, so the names must stay in the order of PurchaseNote::Icon, and a
  // new icon needs an entry here.
  static const char* const kIcons[] = {"error",         "clock", "padlock",
                                       "openInBrowser", "check", "flask"};
  return {{"text", qs(note.text)},
          {"icon", QString(kIcons[static_cast<int>(note.icon)])},
          {"warning", note.warning}};
}

namespace {
// Marks the selected row by comparing ids, as an Offer does not carry that itself. The list is
// empty while prices load or a note replaces the offers.
QVariantList offerList(const PurchaseController& c) {
  QVariantList offers;
  for (const Offer& o : c.offers()) {
    offers.append(QVariantMap{{"id", qs(o.id)},
                              {"title", qs(o.title)},
                              {"text", qs(o.text)},
                              {"price", qs(o.price)},
                              {"enabled", o.enabled},
                              {"selected", o.id == c.selected()}});
  }
  return offers;
}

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
  // Set once the controller is built; a price list answered during construction emits no signal
  // but is already there for the first read.
  controller_.changed = [this] { emit changed(); };
}

QString PurchaseView::title() const {
  return qs(controller_.title());
}

bool PurchaseView::loading() const {
  return controller_.loading();
}

QVariantList PurchaseView::offers() const {
  return offerList(controller_);
}

QVariant PurchaseView::offersNote() const {
  // An invalid QVariant stands for "no note", so the interface can tell it from a note with
  // fields.
  return controller_.offersNote() ? QVariant(noteMap(*controller_.offersNote())) : QVariant();
}

QVariantMap PurchaseView::payNote() const {
  return noteMap(controller_.payNote());
}

QString PurchaseView::payLabel() const {
  return qs(controller_.payLabel());
}

bool PurchaseView::payEnabled() const {
  return controller_.payEnabled();
}

bool PurchaseView::hasInvoice() const {
  return controller_.invoice().has_value();
}

QVariantList PurchaseView::invoiceNotes() const {
  return noteList(controller_.invoiceNotes());
}

bool PurchaseView::waiting() const {
  return controller_.waiting();
}

bool PurchaseView::payPageEnabled() const {
  return controller_.payPageEnabled();
}

QString PurchaseView::simulateLabel() const {
  return qs(controller_.simulateLabel());
}

bool PurchaseView::simulateEnabled() const {
  return controller_.simulateEnabled();
}

bool PurchaseView::testInvoice() const {
  return controller_.invoice() && controller_.invoice()->test;
}

QString PurchaseView::error() const {
  return qs(controller_.error().value_or(""));
}

bool PurchaseView::busy() const {
  return controller_.busy();
}

bool PurchaseView::closed() const {
  return controller_.closed();
}

// The parent owns the dialog until it closes, so callers must not keep the pointer beyond that.
PurchaseView* PurchaseView::open(QObject* parent, PurchaseMode mode, Account account,
                                 AccountClient& client, Scheduler& timers,
                                 std::function<void(const std::string&)> openUrl,
                                 PurchaseController::Finished finished,
                                 std::optional<int> devices) {
  auto* dialog = new PurchaseView(mode, std::move(account), client, timers, std::move(openUrl),
                                  std::move(finished), devices, parent);
  // The controller marks itself closed before its last notification, so that signal triggers the
  // deletion. deleteLater() is needed because the controller still calls its finish callback after
  // the signal; deleting at once would destroy it in the middle of that call.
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
