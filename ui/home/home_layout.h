// What the home screen's two layouts show, worked out from the screen's state: the status block,
// the notes under it and the wide frame's sidebar. The views only draw these descriptions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/home/home_screen.h"

namespace vexo::ui {

/// The wide frame from this width on; the narrow column below it.
inline constexpr int kWideLayoutWidth = 820;
inline bool wideLayout(double width) {
  return width >= kWideLayoutWidth;
}

/// "Disconnects in ..." for the time left before the disconnect timer fires.
std::string disconnectsIn(int64_t seconds);

enum class NoteIcon { clock, info, error, warning };
enum class NoteColour { warning, secondary };

/// The text button at the end of a note.
enum class NoteAction { none, addTime, installService };

struct HomeNote {
  std::string text;
  NoteIcon icon = NoteIcon::info;
  NoteColour colour = NoteColour::secondary;
  NoteAction action = NoteAction::none;
  std::string actionLabel;
  bool actionEnabled = true;
  bool operator==(const HomeNote&) const = default;
};

/// The notes under the status block, in order.
std::vector<HomeNote> homeNotes(const HomeScreen& screen);

/// The country row of a connected view without a selected location.
struct CountryLine {
  std::optional<std::string> flag;
  std::string name;
  bool operator==(const CountryLine&) const = default;
};

/// The exposure row of a disconnected view.
struct ExposureLine {
  std::optional<std::string> flag;
  std::optional<std::string> country;
  std::string ip;
  bool operator==(const ExposureLine&) const = default;
};

/// The parts of the status block under the power button and the look's texts.
struct StatusBlock {
  bool locationPart = false;  // fades in and out as a whole
  std::optional<LocationInfo> locationButton;
  std::optional<CountryLine> country;
  std::optional<std::string> serverHost;
  std::optional<std::string> clock;
  std::optional<std::string> disconnectsIn;
  std::optional<std::string> serviceButton;  // "Set up", "Update", "Restart service", ...
  bool serviceButtonEnabled = false;
  std::optional<ExposureLine> exposure;
  std::optional<LocationInfo> connectTo;  // "Connect to" and its location button
  bool addTime = false;
  std::optional<std::string> serviceError;
  bool tryAgain = false;
  bool tryAgainEnabled = false;
  bool operator==(const StatusBlock&) const = default;
};

StatusBlock statusBlock(const HomeScreen& screen, Clock& clock);

/// A change of the status title: the old title slides down and fades in the first 40 % of
/// 420 ms, the new one rises into place in the rest.
namespace title_switch {
inline constexpr int kLeaveMs = 168;
inline constexpr int kEnterMs = 252;
/// Whether a change from `shown` to `next` moves: the first title and any title under reduced
/// motion appear at once.
inline bool moves(const std::string& shown, const std::string& next, bool reducedMotion) {
  return !reducedMotion && !shown.empty() && shown != next;
}
}  // namespace title_switch

/// The wide frame's sidebar status card and dot.
struct SidebarStatus {
  enum class Dot { warning, accent, faint };
  Dot dot = Dot::faint;
  bool pulse = false;
  std::optional<std::string> title;  // no card without it
  std::optional<std::string> detail;
  bool operator==(const SidebarStatus&) const = default;
};

SidebarStatus sidebarStatus(const HomeScreen& screen);

/// The sidebar's footer line.
inline constexpr const char* kMakerName = "VEXO Networks";

}  // namespace vexo::ui
