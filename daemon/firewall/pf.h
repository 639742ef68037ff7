// The kill switch through the packet filter: the rules of the anchor "com.apple/vexo", loaded with
// pfctl, and pf held enabled through a reference token of our own.
#pragma once

#include <optional>
#include <string>

#include "app/core/base/named_lock.h"
#include "daemon/firewall/firewall.h"

namespace vexo::firewall {

/// The anchor's rules for `policy`, one per line, in the order that decides (every rule is
/// "quick", so the first match wins).
std::string rules_text(const Policy& policy);

class Pf final : public Firewall {
 public:
  Pf() = default;
  /// Checks that the main ruleset evaluates the com.apple anchors (one reload of /etc/pf.conf if
  /// not), replaces the anchor's rules, then enables pf unless this object holds a token. Errors:
  /// "pf main ruleset does not evaluate com.apple anchors", or the pfctl failure unchanged.
  Result<void, std::string> apply(const Policy& policy) override;
  /// Flushes the anchor, then releases the token if one is held. Errors: the pfctl failure.
  Result<void, std::string> reset() override;

 private:
  NamedMutex token_lock_{"pf token"};
  std::optional<std::string> token_;  // guarded by token_lock_
};

}  // namespace vexo::firewall
