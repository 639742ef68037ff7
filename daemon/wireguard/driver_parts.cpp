#include "daemon/wireguard/driver_parts.h"

#include <thread>

#include "daemon/dns/dns.h"
#include "daemon/dns/system_dns.h"
#include "daemon/firewall/firewall.h"
#include "daemon/sys.h"
#include "daemon/utun/utun.h"

namespace vexo::wireguard {
namespace {

/// The system resolver settings through SystemDns and the resolver folder.
class SystemResolver final : public Resolver {
 public:
  SystemResolver() : dns_(dns::SystemDns::create()) {}

  Result<void, std::string> apply(const std::string& server,
                                  const std::string& interface) override {
    return dns_.apply({server}, interface);
  }
  void restore() override { dns_.restore(); }
  Result<void, std::string> allow_site(const std::string& host,
                                       const std::string& resolver) override {
    return dns::allow_site(host, resolver);
  }
  void clear_allowed() override { dns::clear_allowed(); }

 private:
  dns::SystemDns dns_;
};

/// The tunnel device of this process.
class Utun final : public TunnelDevice {
 public:
  Result<void, std::string> up(const std::string& name, const std::string& text) override {
    return utun::up(name, text, utun::kRunDir);
  }
  void down(const std::string& name) override { utun::down(name); }
  std::optional<std::string> latest_handshakes(const std::string& interface) override {
    return utun::latest_handshakes(interface);
  }
  std::string interface_of(const ServerConf& server) override { return server.real_iface(); }
};

}  // namespace

DriverParts real_parts() {
  DriverParts parts;
  parts.device = std::make_shared<Utun>();
  parts.resolver = system_resolver;
  parts.clock = system_clock();
  parts.run_dir = sys::run_dir();
  parts.api_endpoint = firewall::api_endpoint();
  return parts;
}

std::shared_ptr<Resolver> system_resolver(const std::vector<std::string>& ours) {
  // In this order: saved settings of an earlier run, its site exceptions, then its entry.
  dns::clean_saved_settings(ours);
  dns::clear_allowed();
  return std::make_shared<SystemResolver>();
}

}  // namespace vexo::wireguard
