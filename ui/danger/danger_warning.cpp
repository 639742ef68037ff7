/*
 * Reports one answer per dialog: the first button wins, and destruction without one reports false.
 */
#include "ui/danger/danger_warning.h"

namespace vexo::ui {

DangerWarning::DangerWarning(std::string site, Finished finished)
    : site_(std::move(site)), finished_(std::move(finished)) {}

DangerWarning::~DangerWarning() {
  finish(false);
}

void DangerWarning::finish(bool open) {
  if (closed_) return;
  // Set before the callback runs, so an answer given from inside it is ignored.
  closed_ = true;
  if (finished_) finished_(open);
}

}  // namespace vexo::ui
