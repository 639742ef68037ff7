// pfctl on Linux: the anchor "com.apple/vexo" is the nftables table "inet vexo", with an output
// and a forward chain (pf's "out" also sees what the machine forwards for containers and VMs),
// each of which jumps first to the rules of the latest load. The translations are pure functions
// so that they are tested without touching the network.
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

/// The whole anchor text as one nft batch that takes effect in a single transaction: every rule,
/// in order, in a fresh chain of each hook named after `generation` (ended by an accept, as pf
/// goes on past an anchor that decided nothing), jumped to from the head of the hook's chain.
/// Nothing is deleted: a deletion makes the kernel wait for every reader of the old rules, many
/// times longer than the load itself. The hooks' chains are declared only with `declare`: the
/// kernel takes a declaration of an existing hook's chain for a change of it, which costs as
/// much as a deletion, so a load first tries without (and fails as a whole when the chains are
/// not there yet). Blank lines are skipped; anything else must translate.
Translation nft_load(std::string_view rules, std::string_view generation, bool declare);

/// The batch that deletes the generations older than `generation` from `listing` (the output of
/// `nft -a list table inet vexo`), or empty when there are none. Each old chain is deleted by
/// name, so the batch fails as a whole when the table was made anew since the listing (its rule
/// handles then name other rules).
std::string nft_cleanup(std::string_view listing, std::string_view generation);

/// The batch that removes the table, whether it exists or not.
std::string nft_flush();

}  // namespace vexo::macos_tools::pfctl
