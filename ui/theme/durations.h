// The UI's durations: QML reads them through Theme, the controllers use them directly, so a
// change here reaches both.
#pragma once

#include <chrono>

namespace vexo::ui::durations {

/// A control's change of state: a press, a switch's thumb, a highlight.
inline constexpr std::chrono::milliseconds kQuick{160};
/// The cross-fade between screens and between the wide layout's pages.
inline constexpr std::chrono::milliseconds kSwitch{260};

}  // namespace vexo::ui::durations
