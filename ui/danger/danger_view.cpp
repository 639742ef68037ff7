/*
 * Passes each button press to the DangerWarning it holds, then signals the change so that QML
 * reads `closed` again.
 */
#include "ui/danger/danger_view.h"

#include "ui/quick/convert.h"

namespace vexo::ui::views {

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

}  // namespace vexo::ui::views
