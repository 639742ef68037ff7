/*
 * Records what the dialog reports through its callback, for one answered dialog and one destroyed
 * unanswered.
 */
#include "ui/danger/danger_warning.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexo::ui {
namespace {

TEST(DangerWarning, OnlyTheButtonsCloseItAndRemovalMeansStaySafe) {
  std::vector<bool> results;
  {
    DangerWarning dialog("bad.example", [&](bool open) { results.push_back(open); });
    dialog.clickOutside();
    EXPECT_FALSE(dialog.closed());
    dialog.openAnyway();
    // Comes after the first answer, so it adds no result; neither does the destructor.
    dialog.staySafe();
  }
  {
    DangerWarning removed("bad.example", [&](bool open) { results.push_back(open); });
  }
  EXPECT_EQ(results, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace vexo::ui
