/*
 * Turns the state of a HomeScreen into plain descriptions that the views can draw: notes, the
 * status block and the sidebar status. The functions only read the screen and keep nothing between
 * calls, so texts that depend on the time are right for the moment of the call and must be asked
 * for again as it passes. A part that does not apply keeps its default, which means it is not
 * shown.
 */
#include "ui/home/home_layout.h"

#include "ui/locations/location.h"

namespace vexo::ui {

std::string disconnectsIn(int64_t s) {
  if (s < 60) return "Disconnects in less than a minute";
  // Rounds up to whole minutes: 61 s gives 120 / 60 = 2 min, and 3541 s gives 60 min, shown as 1
  // h. Zero and negative times were answered by the line above.
  const int64_t m = (s + 59) / 60;
  if (m < 60) return "Disconnects in " + std::to_string(m) + " min";
  const int64_t h = m / 60;
  const int64_t r = m % 60;
  if (r == 0) return "Disconnects in " + std::to_string(h) + " h";
  return "Disconnects in " + std::to_string(h) + " h " + std::to_string(r) + " min";
}

// The checks are independent, so several notes can appear together, in the order of the code.
std::vector<HomeNote> homeNotes(const HomeScreen& screen) {
  std::vector<HomeNote> notes;
  const std::optional<TunnelView>& view = screen.view();
  // Expired time gets no note here; statusBlock() offers the add-time button for it instead.
  if (!screen.expired() && screen.daysLeft() <= 3) {
    const int64_t d = screen.daysLeft();
    std::string text =
        d == 0 ? "Your time runs out today."
               : "Your time runs out in " + std::to_string(d) + (d == 1 ? " day." : " days.");
    notes.push_back({text, NoteIcon::clock, NoteColour::warning, NoteAction::addTime, "Add time"});
  }
  if (!screen.serviceDown() && screen.setup() == ServiceSetup::outdated) {
    const std::string& c = screen.data().coreVersion;
    const std::optional<std::string> v = view ? view->serviceVersion : std::nullopt;
    // Names the installed version only if it is known and differs from the one the app carries, so
    // the text never asks to update 1.4.0 to 1.4.0.
    std::string text = !v || *v == c ? "This app carries VEXO service " + c + "."
                                     : "VEXO service " + *v + " is installed. Update to " + c + ".";
    notes.push_back({text, NoteIcon::info, NoteColour::secondary, NoteAction::installService,
                     "Update", !screen.installing()});
  }
  if (screen.error()) notes.push_back({*screen.error(), NoteIcon::error, NoteColour::warning});
  if (view && view->simulated) {
    notes.push_back({"Test mode: the service simulates the tunnel. No traffic is routed.",
                     NoteIcon::info, NoteColour::secondary});
  }
  // Covers every state but "disconnected", so also connecting and error. A simulated tunnel is
  // left out, as it routes no traffic and has its own note.
  if (view && !view->simulated && !view->killSwitch && view->state != "disconnected") {
    notes.push_back({"Kill switch is off. If the tunnel drops, traffic goes out directly.",
                     NoteIcon::warning, NoteColour::warning});
  }
  return notes;
}

StatusBlock statusBlock(const HomeScreen& screen, Clock& clock) {
  StatusBlock b;
  const std::optional<TunnelView>& view = screen.view();
  const std::vector<CountryInfo>& builtIn = screen.data().countries;
  const bool up = !screen.serviceDown();
  // With neither a country nor a host the whole part stays off, including the clock and the
  // disconnect time even if the view has them.
  if (view && view->state == "connected" && (view->country || view->serverHost())) {
    b.locationPart = true;
    // The selected location wins over the plain country name; only one of the two rows is ever
    // set.
    if (std::optional<LocationInfo> sel = view->selectedLocation()) {
      b.locationButton = sel;
    } else if (view->country) {
      b.country = CountryLine{codeOf(builtIn, *view->country), *view->country};
    }
    b.serverHost = view->serverHost();
    if (view->connectedSince) b.clock = clockText(timeNow(clock) - *view->connectedSince);
    if (view->disconnectAt) b.disconnectsIn = disconnectsIn(*view->disconnectAt - timeNow(clock));
  }
  // No button while the setup is unknown or where the service is unsupported.
  if (screen.serviceDown() && screen.setup() && *screen.setup() != ServiceSetup::unsupported) {
    b.serviceButtonEnabled = !screen.installing();
    switch (*screen.setup()) {
      case ServiceSetup::missing:
        b.serviceButton = "Set up";
        break;
      case ServiceSetup::outdated:
        b.serviceButton = "Update";
        break;
      default:
        b.serviceButton = "Restart service";
        break;
    }
    // Replaces whichever label was chosen above; the button is already disabled while installing.
    if (screen.installing()) b.serviceButton = "Waiting for approval";
  }
  const bool disconnected = up && view && view->state == "disconnected";
  // Shown even when the time has expired, unlike the location to connect to.
  if (disconnected && screen.exposure()) {
    const WhoAmI& e = *screen.exposure();
    b.exposure = ExposureLine{e.countryCode, e.country, e.ip};
  }
  if (disconnected && !screen.expired()) b.connectTo = view->selectedLocation();
  // Also true when the service is up but has no view yet, which `disconnected` would exclude. It
  // needs expired time and connectTo needs the opposite, so the two never appear together.
  b.addTime = screen.expired() && up && (!view || view->state == "disconnected");
  b.serviceError = screen.serviceError();
  b.tryAgain = view && view->state == "error";
  b.tryAgainEnabled = b.tryAgain && !screen.busy();
  return b;
}

SidebarStatus sidebarStatus(const HomeScreen& screen) {
  SidebarStatus s;
  const HomeLook look = screen.look();
  switch (look.power) {
    case PowerState::failed:
      s.dot = SidebarStatus::Dot::warning;
      break;
    case PowerState::on:
    case PowerState::pending:
      s.dot = SidebarStatus::Dot::accent;
      break;
    default:
      s.dot = SidebarStatus::Dot::faint;
      break;
  }
  s.pulse = look.power == PowerState::pending;
  // The home page shows the title itself. Dot and detail are still filled in there, but without a
  // title there is no card.
  if (screen.page() != HomePage::home) s.title = look.title;
  const std::optional<TunnelView>& view = screen.view();
  if (view && view->state == "connected") {
    const std::optional<std::string> host = view->serverHost();
    if (view->country && host) {
      // Country and host take a line each; "test mode" appears only when the view has neither.
      s.detail = *view->country + "\n" + *host;
    } else if (view->country || host) {
      s.detail = view->country ? *view->country : *host;
    } else if (view->simulated) {
      s.detail = "test mode";
    }
  }
  return s;
}

}  // namespace vexo::ui
