// Fakes for the driver's tests: a firewall, a device and a resolver that write what they are
// asked into one journal, with the route commands of sys::run, so that a test reads the whole
// order of a connect; a clock whose pauses take no time; and a rig that builds a driver on them.
#pragma once

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>

#include "daemon/sys.h"
#include "daemon/wireguard/wg_quick_driver.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace vexo::wireguard::fakes {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

class Journal {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  /// Everything so far, emptying the journal.
  Lines take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  Lines lines_;
};

/// A gate that a fake call can wait at until the test opens it.
class Gate {
 public:
  /// Called by the fake: notes the arrival and waits (bounded) for release.
  void pass() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, 10s, [&] { return open_; });
  }
  bool wait_arrival() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 10s, [&] { return arrived_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool arrived_ = false, open_ = false;
};

class FakeFirewall final : public firewall::Firewall {
 public:
  explicit FakeFirewall(Journal& j) : journal_(j) {}
  std::set<int> fail_apply;  // the numbers (from 1) of the applications that fail
  int hold_apply = 0;        // the number of an application that waits at the gate
  bool fail_reset = false;

  Result<void, std::string> apply(const firewall::Policy& p) override {
    std::string line = "apply tunnel=" + p.tunnel.value_or("-") +
                       " endpoint=" + (p.endpoint ? p.endpoint->text() : "-") +
                       " lan=" + (p.allow_lan ? "1" : "0");
    const int n = ++applies_;
    if (n == hold_apply) gate_.pass();
    journal_.add(line);
    {
      std::lock_guard lock(mutex_);
      last_ = line;
    }
    if (fail_apply.count(n)) return Err(std::string("pf said no"));
    return {};
  }
  Result<void, std::string> reset() override {
    journal_.add("reset");
    if (fail_reset) return Err(std::string("pf reset failed"));
    return {};
  }
  int applies() const { return applies_; }
  bool wait_for_held() { return gate_.wait_arrival(); }
  void release() { gate_.release(); }
  std::string last() {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  Journal& journal_;
  std::atomic<int> applies_{0};
  Gate gate_;
  std::mutex mutex_;
  std::string last_;
};

class FakeDevice final : public TunnelDevice {
 public:
  explicit FakeDevice(Journal& j) : journal_(j) {}
  std::optional<std::string> up_error;
  std::string handshakes = "k\t1700000000\n";
  bool hold_up = false, hold_down = false;
  std::vector<std::string> texts;
  std::atomic<int> handshake_reads{0};

  Result<void, std::string> up(const std::string& name, const std::string& text) override {
    if (hold_up) up_gate_.pass();
    journal_.add("up " + name);
    texts.push_back(text);
    if (up_error) return Err(*up_error);
    running_ = true;
    return {};
  }
  void down(const std::string& name) override {
    if (hold_down) down_gate_.pass();
    journal_.add("down " + name);
    running_ = false;
  }
  std::optional<std::string> latest_handshakes(const std::string& interface) override {
    journal_.add("handshakes " + interface);
    {
      std::lock_guard lock(mutex_);
      ++handshake_reads;
    }
    cv_.notify_all();
    return handshakes;
  }
  std::string interface_of(const ServerConf&) override { return "utun4"; }
  void send_probe(const std::string& interface, const ip::Address& to) override {
    journal_.add("probe " + interface + " " + to.text());
  }

  bool running() const { return running_; }
  bool wait_for_handshake_reads(int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 10s, [&] { return handshake_reads >= n; });
  }
  bool wait_for_up_call() { return up_gate_.wait_arrival(); }
  void release_up() { up_gate_.release(); }
  bool wait_for_down_call() { return down_gate_.wait_arrival(); }
  void release_down() { down_gate_.release(); }

 private:
  Journal& journal_;
  std::atomic<bool> running_{false};
  Gate up_gate_, down_gate_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

class FakeResolver final : public Resolver {
 public:
  explicit FakeResolver(Journal& j) : journal_(j) {}
  std::optional<std::string> apply_error;

  Result<void, std::string> apply(const std::string& server, const std::string& iface) override {
    journal_.add("dns apply " + server + " " + iface);
    if (apply_error) return Err(*apply_error);
    return {};
  }
  void restore() override { journal_.add("dns restore"); }
  Result<void, std::string> allow_site(const std::string& host,
                                       const std::string& resolver) override {
    journal_.add("dns allow " + host + " " + resolver);
    return {};
  }
  void clear_allowed() override { journal_.add("dns clear"); }

 private:
  Journal& journal_;
};

inline std::shared_ptr<vexo::testing::FakeClock> instant_clock() {
  auto clock = vexo::testing::FakeClock::instant();
  clock->set_utc(1'700'000'100);
  return clock;
}

/// Everything a driver test needs. One at a time: it installs the process's tool runner.
struct Rig {
  vexo::testing::TempDir dir;
  Journal journal;
  std::shared_ptr<FakeFirewall> firewall = std::make_shared<FakeFirewall>(journal);
  std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>(journal);
  std::shared_ptr<FakeResolver> dns = std::make_shared<FakeResolver>(journal);
  /// Pauses take no time, or with `hold` wait on the stop signal as a real sleep would.
  std::shared_ptr<vexo::testing::FakeClock> clock = instant_clock();
  std::vector<std::string> bypass;
  std::vector<std::string> servers;  // for tests that build the list before the driver
  bool with_firewall = true;
  std::string tools_fail;         // calls beginning with this fail
  std::vector<std::string> ours;  // what the resolver factory was given
  sys::ScopedRunner tools{
      [this](const std::string& program, const std::vector<std::string>& args,
             const std::optional<std::string>&) -> Result<sys::RunOutput, std::string> {
        std::string line = program;
        for (const std::string& a : args) line += " " + a;
        journal.add(line);
        if (!tools_fail.empty() && line.rfind(tools_fail, 0) == 0) {
          return Err(program + ": File exists");
        }
        if (line == "route -n get default") {
          return sys::RunOutput{
              "   route to: default\ndestination: default\n    gateway: 10.200.1.1\n"
              "  interface: c0\n",
              ""};
        }
        return sys::RunOutput{};
      }};

  std::filesystem::path run_dir() const { return dir.path() / "run"; }

  /// A server file with an endpoint, a DNS line and resolver comments.
  std::string server_file(const std::string& id, const std::string& address,
                          const std::string& extra = "") {
    const auto path = dir.path() / (id + ".conf");
    std::ofstream(path) << "# " << id << "\n# Country = Germany\n# City = Berlin\n"
                        << "[Interface]\nPrivateKey = cHJpdmF0ZQ==\nAddress = 10.64.1.2/32\n"
                        << "DNS = 10.64.0.1\n\n[Peer]\nPublicKey = cHVibGlj\nEndpoint = " << address
                        << ":51820\nAllowedIPs = 0.0.0.0/0\n"
                        << extra;
    return path.string();
  }
  std::string server(const std::string& id) { return server_file(id, "198.51.100.1"); }

  DriverParts parts() {
    DriverParts p;
    p.device = device;
    p.resolver = [this](const std::vector<std::string>& given) {
      ours = given;
      return std::static_pointer_cast<Resolver>(dns);
    };
    p.clock = clock;
    p.run_dir = run_dir();
    p.api_endpoint = ip::SocketAddress::parse("127.0.0.1:8443");
    return p;
  }
  Result<std::shared_ptr<WgQuickDriver>, std::string> try_make(
      const std::vector<std::string>& configs) {
    return WgQuickDriver::create(configs, with_firewall ? firewall : nullptr, false, bypass,
                                 parts());
  }
  std::shared_ptr<WgQuickDriver> make(const std::vector<std::string>& configs) {
    auto made = try_make(configs);
    if (!made) {
      ADD_FAILURE() << made.error();
      return nullptr;
    }
    journal.take();
    return made.value();
  }
};

}  // namespace vexo::wireguard::fakes
