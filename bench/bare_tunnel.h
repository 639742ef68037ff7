// The bare tunnel sequence the tunnel benchmarks compare against: wireguard-go, wg set, ip
// addr/mtu/up and the routes, run straight in the namespace lab's client node against its peer,
// and the handshake wait. Runs inside the node (a lab call).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "testing/netns.h"

namespace vexo::bench {

using BenchClock = std::chrono::steady_clock;

/// Seconds since `start`.
double since(BenchClock::time_point start);

/// Polls for the first handshake on `iface` every `poll`, at most 8 seconds, the first at once.
bool wait_handshake(const std::string& iface, std::chrono::milliseconds poll);

/// Runs `argv` (looked up in PATH) and waits: its exit status, or -1.
int run(std::vector<std::string> argv);

/// The bare sequence against `peer`; the client's private key goes to a file of the node first.
class BareTunnel {
 public:
  explicit BareTunnel(const testing::WgPeer& peer);
  /// Up to the first handshake (polled every millisecond); false when a step fails.
  bool up();
  void down();

 private:
  const testing::WgPeer& peer_;
  int pid_ = -1;
};

/// The median of `v`; 0 when empty.
double median(std::vector<double> v);

/// Prints "{what}: {mine} {m} ms, bare {b} ms, ratio, difference (goal <= bare + {allowance})".
void compare(const char* what, const char* mine, const std::vector<double>& measured,
             const std::vector<double>& bare, double allowance_ms);

}  // namespace vexo::bench
