// pfctl on Linux: the anchor "com.apple/vexo" is the nftables table "inet vexo", with an output
// and a forward chain (pf's "out" also sees what the machine forwards for containers and VMs).
// The translations are pure functions so that they are tested without touching the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexo::macos_tools::pfctl {

/// The anchor the daemon loads; no other anchor is accepted.
inline constexpr std::string_view kAnchor = "com.apple/vexo";

/// A translation: the nft batch, or why the input was refused.
struct Translation {
  std::string batch;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

/// One pf rule line of the shapes the kill switch writes, as the matching nft rule statement
/// (without chain); any other line is refused with a message naming it.
Translation nft_rule(std::string_view line);

/// The whole anchor text as one nft batch that replaces the table in a single transaction:
/// every rule, in order, in both chains. Blank lines are skipped; anything else must translate.
Translation nft_load(std::string_view rules);

/// The batch that removes the table, whether it exists or not.
std::string nft_flush();

}  // namespace vexo::macos_tools::pfctl
