/*
 * Derived values of the UI records, each computed from the record's own fields without changing
 * them.
 */
#include "ui/models/models.h"

namespace vexo::ui {

std::optional<LocationInfo> TunnelView::selectedLocation() const {
  for (const auto& l : locations) {
    if (locationId && l.id == *locationId) return l;
  }
  if (locations.empty()) return std::nullopt;
  return locations.front();
}

std::optional<std::string> TunnelView::serverHost() const {
  if (!endpoint) return std::nullopt;
  std::string host = *endpoint;
  // The last colon starts the port: "[2001:db8::1]:51820" becomes "[2001:db8::1]", then loses its
  // brackets. A colon in first place is kept, so the host never becomes empty that way.
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos && colon != 0) host.erase(colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

bool Account::lifetime() const {
  return localDateTime(paidUntil).year > 9998;
}

size_t TrayStatus::hash() const {
  size_t h = std::hash<std::string>{}(state);
  // Mixing depends on order, so swapping title and detail normally changes the hash.
  const auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>{}(title));
  mix(std::hash<std::optional<std::string>>{}(detail));
  mix(std::hash<std::optional<std::string>>{}(action));
  return h;
}

}  // namespace vexo::ui
