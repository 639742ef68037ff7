// Network-namespace lab for whole-system tests: three nodes (client, router, server), each with
// its own network, mount and UTS namespaces, joined by veth links, so that tests can change
// routes, firewall rules, resolver files and run WireGuard without touching the machine's own
// network or files.
//
//   client c0 10.200.1.2/24 --- r0 10.200.1.1/24  router  r1 10.200.2.1/24 --- s0 10.200.2.2/24
//   server (default route via 10.200.1.1; the router forwards IPv4; the server's default
//   via 10.200.2.1)
//
// Each node is held by a small holder process that made the namespaces and then sleeps; nothing
// is registered under /run/netns, so nothing is left behind by a crash: the holders die with the
// thread that made the lab (parent-death signal) and the namespaces go with their last process.
// In every node the mount namespace is private and has its own tmpfs on /run (so /var/run, with
// /var/run/wireguard and /var/run/vexo, is private too) and its own writable copy of /etc
// (/etc/resolv.conf and friends can be rewritten freely). The rest of the file system (the build
// tree, /tmp) is the machine's own.
//
// Use:
//   if (auto why = vexo::testing::netns_unavailable()) GTEST_SKIP() << *why;
//   vexo::testing::NetnsLab lab;
//   auto r = lab.client().run({"ip", "route"});          // a program inside a node
//   int rc = lab.client().call([] { ...; return 0; });   // test code inside a node (forked)
//   auto peer = lab.start_peer();                         // wireguard-go + wg in the server
//   lab.client().call([&] { return bring_up(peer.client_config()) ? 0 : 1; });
//
// Names include the test's pid and a counter, so labs in parallel tests never collide. A lab is
// made and destroyed on one thread (the holders' parent-death signal follows that thread). The
// destructor kills every process in the lab's namespaces (also ones started by programs run in
// them, such as a daemon's wireguard-go) and waits for the holders.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/base/process.h"
#include "testing/temp_dir.h"

namespace vexo::testing {

/// Why namespace tests cannot run here (not root, no /dev/net/tun, ip, wireguard-go or wg
/// missing, namespaces refused), or none when they can. Use it for GTEST_SKIP.
std::optional<std::string> netns_unavailable();

/// What a program run inside a node did.
struct NodeRun {
  int status = -1;  ///< exit status; 128 + signal when a signal ended it; -1 on a time-out
  std::string out;
  std::string err;
  bool ok() const { return status == 0; }
};

/// One node of the lab. Owned by its NetnsLab.
class Node {
 public:
  Node(std::string name, std::filesystem::path scratch);
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const std::string& name() const { return name_; }
  /// The holder process; its namespaces are the node's.
  pid_t holder() const { return holder_; }
  /// `inside` (an absolute path) as this node sees it, for reading and writing its private /run
  /// and /etc from the test process: /proc/<holder>/root/<inside>.
  std::filesystem::path path(const std::filesystem::path& inside) const;

  /// Runs `argv` inside the node (argv[0] looked up in PATH), with the test's environment plus
  /// `env` ("NAME=value"), standard input from `input` (or the null device), and waits at most
  /// `bound`, killing it after that.
  NodeRun run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
              const std::optional<std::string>& input = std::nullopt,
              std::chrono::milliseconds bound = std::chrono::seconds(30)) const;
  /// Starts `argv` inside the node in the background, its output appended to `log` (or the null
  /// device). The lab kills it at the end if it is still running. Returns its pid, or -1.
  pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
              const std::filesystem::path& log = {});
  /// Runs `body` in a child process forked from the test and moved into the node; waits at most
  /// `bound`. Returns the value `body` returned, 128 + signal, or -1 on a time-out. gtest
  /// expectations inside `body` print their failures but do not fail the parent's test, so
  /// return ::testing::Test::HasFailure() ? 1 : 0 at its end and expect 0 outside.
  int call(const std::function<int()>& body,
           std::chrono::milliseconds bound = std::chrono::seconds(60)) const;
  /// As call, but returns at once with the child's pid; wait for it with `wait`.
  pid_t start(const std::function<int()>& body);
  /// Waits at most `bound` for a child from `spawn` or `start`: its result as in `call`.
  int wait(pid_t pid, std::chrono::milliseconds bound = std::chrono::seconds(30));

  /// Kills everything running in the node's network namespace except the holder.
  void kill_all_but_holder();

 private:
  friend class NetnsLab;
  pid_t fork_inside() const;  // 0 in the child (already inside), the pid in the parent, -1
  /// `argv` run inside the node, with the test's environment plus `env`.
  process::Command command_inside(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& env) const;
  void make();

  std::string name_;
  std::filesystem::path scratch_;
  pid_t holder_ = -1;
  int net_fd_ = -1, mnt_fd_ = -1, uts_fd_ = -1;
  std::vector<pid_t> children_;
};

/// A wireguard-go peer in the server node: interface wg0 with 10.99.0.1/24, listening on
/// 10.200.2.2:51820, accepting one client whose tunnel address is 10.99.0.2/32.
struct WgPeer {
  std::string server_public_key;   ///< base64
  std::string client_private_key;  ///< base64
  std::string client_public_key;   ///< base64
  std::string endpoint = "10.200.2.2:51820";
  std::string server_tunnel_address = "10.99.0.1";
  std::string client_tunnel_address = "10.99.0.2";

  /// A client configuration for this peer: [Interface] with PrivateKey and Address
  /// 10.99.0.2/32, [Peer] with PublicKey, Endpoint, `allowed_ips` and PersistentKeepalive 25.
  std::string client_config(const std::string& allowed_ips = "0.0.0.0/0") const;
};

class NetnsLab {
 public:
  static constexpr const char* kClientAddress = "10.200.1.2";
  static constexpr const char* kClientGateway = "10.200.1.1";
  static constexpr const char* kServerAddress = "10.200.2.2";
  static constexpr const char* kServerGateway = "10.200.2.1";

  /// Makes the three nodes and their links. Aborts the test program when that fails (check
  /// netns_unavailable first).
  NetnsLab();
  ~NetnsLab();
  NetnsLab(const NetnsLab&) = delete;
  NetnsLab& operator=(const NetnsLab&) = delete;

  Node& client() { return *client_; }
  Node& router() { return *router_; }
  Node& server() { return *server_; }
  /// A folder of the test process for logs and keys, removed with the lab.
  const std::filesystem::path& scratch() const { return scratch_.path(); }

  /// Adds another client uplink, c<n> 10.200.<10+n>.2/24 to r<n+1> 10.200.<10+n>.1/24 (n = 1, 2,
  /// ...), without changing the client's default route. Returns the router's address on it.
  std::string add_client_uplink();

  /// Starts the wireguard-go peer in the server (once per lab) and configures it with wg.
  /// Aborts when it cannot.
  const WgPeer& start_peer();
  /// The server's `wg show wg0 latest-handshakes` answer ("<key>\t<seconds>" lines).
  std::string peer_handshakes();
  /// Generates a WireGuard key pair with wg: {private, public}, both base64.
  static std::pair<std::string, std::string> key_pair();

 private:
  TempDir scratch_;  // removed after the nodes have gone
  std::unique_ptr<Node> client_, router_, server_;
  std::optional<WgPeer> peer_;
  int uplinks_ = 0;
};

}  // namespace vexo::testing
