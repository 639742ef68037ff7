/*
 * Builds a small routed network out of Linux namespaces: a client and a server node with a router
 * node between them, each kept alive by a forked holder process. Commands enter a node through
 * nsenter, C++ bodies through fork and setns, and both are killed when the thread that started
 * them ends. make() has to come first, since entering a node relies on the holder's pid and on the
 * namespace descriptors opened there. A failed set-up step aborts the test program, while run,
 * call and wait report failures to their caller.
 */
#include "testing/netns.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/core/base/process.h"

namespace vexo::testing {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

// abort runs no destructors, so the holders are ended by their parent-death signal instead.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "netns lab: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Looks in fixed folders only: a program found solely through PATH counts as missing.
bool have_program(const char* name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    if (::access((std::string(dir) + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

/// The current folder, "/" when it cannot be known.
std::string working_folder() {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  return ec ? std::string("/") : here.string();
}

/// Waits for `pid` at most `bound`; kills it after that. The result as in Node::call.
int wait_bounded(pid_t pid, std::chrono::milliseconds bound) {
  return process::wait_for(pid, bound).value_or(-1);
}

/// Runs `command` with `input` (or the null device) on its standard input, capturing both
/// outputs; kills it after `bound`.
NodeRun capture(const process::Command& command, const std::optional<std::string>& input,
                std::chrono::milliseconds bound) {
  process::Spawn spawn;
  process::CollectOptions options;
  options.input = input;
  options.bound = bound;
  options.grace = std::chrono::milliseconds(0);
  auto ran = process::collect(spawn, command, options);
  NodeRun result;
  if (!ran) {
    // A failed start is told through `err`, the same place where callers look for a program's own
    // complaint.
    result.err = "cannot run " + command.argv[0] + ": " + std::strerror(ran.error().error);
    return result;
  }
  result.out = std::move(ran->out);
  result.err = std::move(ran->err);
  // A time-out wins over whatever status the killed program left; the output gathered until then
  // is kept.
  result.status = ran->timed_out ? -1 : ran->status;
  return result;
}

NodeRun host_run(const std::vector<std::string>& argv, const std::optional<std::string>& input) {
  return capture({argv, "", std::nullopt}, input, std::chrono::seconds(30));
}

std::string net_ns_link(pid_t pid) {
  char target[64] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/ns/net";
  // readlink writes no terminating zero, so the length comes from its result. The text, such as
  // "net:[4026532301]", is equal for processes in the same namespace, and empty when the process
  // is gone or cannot be inspected.
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

/// 0 when this process's root is its mount namespace's root, 1 in a chroot, -1 when it cannot
/// tell. A process that joins a node's mount namespace gets that namespace's root, so in a
/// chroot it would leave it and change the machine's own files.
int chrooted() {
  struct stat here {};
  if (::stat("/", &here) != 0) return -1;
  // Joining a mount namespace, even one's own, resets the root to that namespace's root. Doing it
  // in a child leaves the test's own root alone; the child then compares "/" before and after by
  // device and inode.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    struct stat there {};
    // Exit status 2 means the comparison could not be made; the parent turns it into -1, like a
    // time-out or a signal.
    if (fd < 0 || ::setns(fd, CLONE_NEWNS) != 0 || ::stat("/", &there) != 0) ::_exit(2);
    ::_exit(there.st_dev == here.st_dev && there.st_ino == here.st_ino ? 0 : 1);
  }
  if (pid < 0) return -1;
  const int status = wait_bounded(pid, std::chrono::seconds(10));
  return status == 0 || status == 1 ? status : -1;
}

}  // namespace

std::optional<std::string> netns_unavailable() {
  // Root is checked first because chrooted() needs it for setns; any other user would be told that
  // the chroot cannot be determined.
  if (::geteuid() != 0) return "needs root (network namespaces); run the system tests as root";
  switch (chrooted()) {
    case 1:
      return "this runs in a chroot, and the lab's namespaces would reach outside it";
    case -1:
      return "cannot tell whether this runs in a chroot (no /proc?)";
  }
  if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "no /dev/net/tun on this machine";
  for (const char* p : {"ip", "wireguard-go", "wg"}) {
    if (!have_program(p)) return std::string(p) + " is not installed (scripts/setup installs it)";
  }
  // Tried in a child, since unshare would otherwise move the test program itself into the new
  // namespaces.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(::unshare(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWUTS) == 0 ? 0 : 1);
  if (pid < 0 || wait_bounded(pid, std::chrono::seconds(10)) != 0) {
    return "network and mount namespaces cannot be made here";
  }
  return std::nullopt;
}

std::string WgPeer::client_config(const std::string& allowed_ips) const {
  return "[Interface]\nPrivateKey = " + client_private_key +
         "\nAddress = " + client_tunnel_address +
         "/32\n\n[Peer]\nPublicKey = " + server_public_key + "\nEndpoint = " + endpoint +
         "\nAllowedIPs = " + allowed_ips + "\nPersistentKeepalive = 25\n";
}

// ------------------------------------------------------------------------------------------------
// Node

Node::Node(std::string name, fs::path scratch)
    : name_(std::move(name)), scratch_(std::move(scratch)) {}

void Node::make() {
  // The child answers on this pipe with "ok" or with the failed step and its error text. A child
  // that dies silently closes it, and the empty answer is fatal as well.
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) die("pipe: " + std::string(std::strerror(errno)));
  // Taken before the fork, so the child can compare it with its parent.
  const pid_t parent = ::getpid();
  const std::string hostname = name_;
  const pid_t pid = ::fork();
  if (pid < 0) die("fork: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    ::close(ready[0]);
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which belong to
    // the test program.
    auto fail = [&](const char* step) {
      const std::string line = std::string(step) + ": " + std::strerror(errno);
      (void)!::write(ready[1], line.data(), line.size());
      ::_exit(1);
    };
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no signal would come any more; a changed parent
    // pid reveals that.
    if (::getppid() != parent) ::_exit(1);
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWUTS) != 0) fail("unshare");
    // Has to precede the mounts below: where "/" is shared, they would otherwise spread to the
    // machine's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("private /");
    // An empty /run of its own keeps sockets such as /run/wireguard/wg0.sock apart between nodes.
    if (::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) fail("/run");
    // Holds the overlay's upper and work folders, which must lie on one file system, and later the
    // server's key.
    if (::mkdir("/run/vexo-lab", 0700) != 0) fail("/run/vexo-lab");
    ::mkdir("/run/vexo-lab/etc-upper", 0755);
    ::mkdir("/run/vexo-lab/etc-work", 0755);
    // A writable /etc of the node's own: an overlay over the machine's, or a copy where overlays
    // are not available.
    if (::mount("overlay", "/etc", "overlay", 0,
                "lowerdir=/etc,upperdir=/run/vexo-lab/etc-upper,workdir=/run/vexo-lab/etc-work") !=
        0) {
      std::error_code ec;
      fs::copy("/etc", "/run/vexo-lab/etc",
               fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
      // The bind mount hides /etc inside this namespace only, so writes land in the copy.
      if (::mount("/run/vexo-lab/etc", "/etc", nullptr, MS_BIND, nullptr) != 0) fail("/etc");
    }
    // The new UTS namespace confines this name to the node.
    if (::sethostname(hostname.data(), hostname.size()) != 0) fail("hostname");
    (void)!::write(ready[1], "ok", 2);
    ::close(ready[1]);
    while (true) ::pause();
  }
  ::close(ready[1]);
  std::string answer;
  char buffer[256];
  ssize_t n;
  // A healthy holder closes its end but lives on, a failing one exits, so the read ends either
  // way. The parent's own write end had to be closed first, or the loop would wait for itself.
  while ((n = ::read(ready[0], buffer, sizeof buffer)) > 0) {
    answer.append(buffer, static_cast<size_t>(n));
    if (answer == "ok") break;
  }
  ::close(ready[0]);
  holder_ = pid;
  if (answer != "ok") die(name_ + ": " + answer);
  const std::string ns = "/proc/" + std::to_string(pid) + "/ns/";
  // Opened only after the "ok": before the child's unshare these links still lead to the machine's
  // own namespaces.
  net_fd_ = ::open((ns + "net").c_str(), O_RDONLY | O_CLOEXEC);
  mnt_fd_ = ::open((ns + "mnt").c_str(), O_RDONLY | O_CLOEXEC);
  uts_fd_ = ::open((ns + "uts").c_str(), O_RDONLY | O_CLOEXEC);
  if (net_fd_ < 0 || mnt_fd_ < 0 || uts_fd_ < 0) die(name_ + ": cannot open " + ns);
  auto lo = run({"ip", "link", "set", "lo", "up"});
  if (!lo.ok()) die(name_ + ": lo up: " + lo.err);
}

Node::~Node() {
  if (holder_ <= 0) return;
  // Needs the holder alive, because its /proc link tells which namespace to empty.
  kill_all_but_holder();
  ::kill(holder_, SIGKILL);
  int status = 0;
  while (::waitpid(holder_, &status, 0) < 0 && errno == EINTR) {
  }
  for (int fd : {net_fd_, mnt_fd_, uts_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

fs::path Node::path(const fs::path& inside) const {
  // /proc/{pid}/root shows the node's files from outside. Joining an absolute path would replace
  // the prefix, so its leading slash is dropped: with holder 4242, "/run/a" becomes
  // /proc/4242/root/run/a.
  return fs::path("/proc/" + std::to_string(holder_) + "/root") / inside.relative_path();
}

pid_t Node::fork_inside() const {
  // Entering a mount namespace moves the current folder to its root, so the path is noted
  // beforehand and restored in the child, with "/" as the fallback.
  char cwd[4096];
  const bool have_cwd = ::getcwd(cwd, sizeof cwd) != nullptr;
  const pid_t pid = ::fork();
  // Returns twice, as fork does: the parent gets the pid or -1, the child gets 0 once it is inside
  // the node.
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A child that cannot enter must not go on to the body, which would then act on the machine's
  // own network; it ends with 126.
  if (::setns(mnt_fd_, CLONE_NEWNS) != 0 || ::setns(net_fd_, CLONE_NEWNET) != 0 ||
      ::setns(uts_fd_, CLONE_NEWUTS) != 0) {
    std::fprintf(stderr, "netns lab: cannot enter %s: %s\n", name_.c_str(), std::strerror(errno));
    ::_exit(126);
  }
  if (!have_cwd || ::chdir(cwd) != 0) (void)!::chdir("/");
  return 0;
}

process::Command Node::command_inside(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& env) const {
  // setpriv ties it to this thread's life as fork_inside does; nsenter enters the node's
  // namespaces and the current folder, then becomes the program.
  process::Command command{
      {"/usr/bin/setpriv", "--pdeathsig", "KILL", "/usr/bin/nsenter", "--target",
       std::to_string(holder_), "--net", "--mount", "--uts", "--wd=" + working_folder(), "--"},
      "/usr/bin/setpriv",
      process::environment(env)};
  // What follows the "--" belongs to the program, so nsenter does not take its options for its
  // own.
  command.argv.insert(command.argv.end(), argv.begin(), argv.end());
  return command;
}

NodeRun Node::run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::optional<std::string>& input, std::chrono::milliseconds bound) const {
  return capture(command_inside(argv, env), input, bound);
}

pid_t Node::spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const fs::path& log) {
  process::Spawn spawn;
  spawn.null(STDIN_FILENO);
  // The log is opened before nsenter runs, so the path is one outside the node. Appending lets
  // several programs share it.
  spawn.open(STDOUT_FILENO, log.empty() ? "/dev/null" : log.string(), O_WRONLY | O_CREAT | O_APPEND,
             0600);
  // Copies the descriptor set just above, so both outputs end up in the same log in the order
  // written.
  spawn.dup(STDOUT_FILENO, STDERR_FILENO);
  const auto started = spawn.start(command_inside(argv, env));
  if (!started) return -1;
  // Noted so that the clean-up can reap it if nobody calls wait.
  children_.push_back(*started);
  return *started;
}

pid_t Node::start(const std::function<int()>& body) {
  // Text still buffered at the fork would be printed by both processes.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork_inside();
  if (pid == 0) {
    // Stays 125 if the body throws, which differs from the 126 of a failed entry.
    int rc = 125;
    // An exception must not leave this block, or the child would go on as a second copy of the
    // test program.
    try {
      rc = body();
    } catch (...) {
      std::fprintf(stderr, "netns lab: the code run in %s threw\n", name_.c_str());
    }
    // _exit does not flush, so this is done by hand. Just the low eight bits of the result reach
    // the parent: -1 arrives as 255, 256 as 0.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(rc & 0xff);
  }
  if (pid > 0) children_.push_back(pid);
  return pid;
}

int Node::call(const std::function<int()>& body, std::chrono::milliseconds bound) const {
  // A const call leaves no child behind, so the list of children needs no change.
  auto* self = const_cast<Node*>(this);
  const pid_t pid = self->start(body);
  if (pid < 0) return -1;
  return self->wait(pid, bound);
}

int Node::wait(pid_t pid, std::chrono::milliseconds bound) {
  const int rc = wait_bounded(pid, bound);
  // The kernel may reuse a reaped pid for a later child, so it must not stay in the list.
  std::erase(children_, pid);
  return rc;
}

void Node::kill_all_but_holder() {
  const std::string mine = net_ns_link(holder_);
  // An empty link would equal that of each process that cannot be inspected, and those would be
  // killed too.
  if (mine.empty()) return;
  // Programs run in the node may have started others (a daemon's wireguard-go): everything in
  // the network namespace goes, until nothing but the holder is left.
  for (int round = 0; round < 200; ++round) {
    bool found = false;
    for (const auto& entry :
         fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied)) {
      const std::string name = entry.path().filename();
      // Entries of /proc with purely numeric names are processes; the rest is skipped.
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      if (pid == holder_ || pid == ::getpid()) continue;
      if (net_ns_link(pid) != mine) continue;
      found = true;
      ::kill(pid, SIGKILL);
    }
    for (pid_t child : children_) {
      int status = 0;
      ::waitpid(child, &status, WNOHANG);
    }
    // Another round is needed after any kill, as a process may have forked after the listing
    // passed it. 200 rounds of 5 ms limit the sleeping to about a second.
    if (!found) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (pid_t child : children_) {
    int status = 0;
    ::waitpid(child, &status, WNOHANG);
  }
  children_.clear();
}

// ------------------------------------------------------------------------------------------------
// NetnsLab

NetnsLab::NetnsLab() {
  // The pid separates test programs running side by side, the counter the labs within one:
  // vexo-4242-0-client, vexo-4242-1-client.
  static std::atomic<int> counter{0};
  const std::string prefix =
      "vexo-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  client_ = std::make_unique<Node>(prefix + "-client", scratch());
  router_ = std::make_unique<Node>(prefix + "-router", scratch());
  server_ = std::make_unique<Node>(prefix + "-server", scratch());
  // All three holders must exist before the links, whose far ends are placed by holder pid.
  for (Node* n : {client_.get(), router_.get(), server_.get()}) n->make();

  auto must = [](const Node& node, const std::vector<std::string>& argv) {
    auto r = node.run(argv);
    if (!r.ok()) {
      std::string line;
      for (const auto& a : argv) line += " " + a;
      die(node.name() + ":" + line + ": " + r.err);
    }
  };
  const std::string client_pid = std::to_string(client_->holder());
  const std::string server_pid = std::to_string(server_->holder());
  // Makes both ends in one step, r0 here and c0 in the client's network namespace. The pid is
  // valid inside the router because nodes share the machine's pid namespace.
  must(*router_,
       {"ip", "link", "add", "r0", "type", "veth", "peer", "name", "c0", "netns", client_pid});
  must(*router_,
       {"ip", "link", "add", "r1", "type", "veth", "peer", "name", "s0", "netns", server_pid});
  must(*router_, {"ip", "addr", "add", "10.200.1.1/24", "dev", "r0"});
  must(*router_, {"ip", "addr", "add", "10.200.2.1/24", "dev", "r1"});
  must(*router_, {"ip", "link", "set", "r0", "up"});
  must(*router_, {"ip", "link", "set", "r1", "up"});
  must(*router_, {"sysctl", "-qw", "net.ipv4.ip_forward=1"});
  must(*client_, {"ip", "addr", "add", "10.200.1.2/24", "dev", "c0"});
  must(*client_, {"ip", "link", "set", "c0", "up"});
  // The kernel refuses a gateway it cannot reach, so the address and the raised link come first.
  must(*client_, {"ip", "route", "add", "default", "via", kClientGateway});
  must(*server_, {"ip", "addr", "add", "10.200.2.2/24", "dev", "s0"});
  must(*server_, {"ip", "link", "set", "s0", "up"});
  must(*server_, {"ip", "route", "add", "default", "via", kServerGateway});
}

NetnsLab::~NetnsLab() {
  // The end nodes go before the router, which is thus still up while their programs are killed.
  client_.reset();
  server_.reset();
  router_.reset();
}

std::string NetnsLab::add_client_uplink() {
  const int n = ++uplinks_;
  const std::string subnet = "10.200." + std::to_string(10 + n) + ".";
  const std::string c = "c" + std::to_string(n), r = "r" + std::to_string(n + 1);
  for (const auto& [node, argv] : std::vector<std::pair<Node*, std::vector<std::string>>>{
           {router_.get(),
            {"ip", "link", "add", r, "type", "veth", "peer", "name", c, "netns",
             std::to_string(client_->holder())}},
           {router_.get(), {"ip", "addr", "add", subnet + "1/24", "dev", r}},
           {router_.get(), {"ip", "link", "set", r, "up"}},
           {client_.get(), {"ip", "addr", "add", subnet + "2/24", "dev", c}},
           {client_.get(), {"ip", "link", "set", c, "up"}},
       }) {
    auto result = node->run(argv);
    if (!result.ok()) die(node->name() + ": uplink: " + result.err);
  }
  return subnet + "1";
}

std::pair<std::string, std::string> NetnsLab::key_pair() {
  auto priv = host_run({"wg", "genkey"}, std::nullopt);
  if (!priv.ok()) die("wg genkey: " + priv.err);
  // pubkey reads the private key from standard input, which keeps it off the command line.
  auto pub = host_run({"wg", "pubkey"}, priv.out);
  if (!pub.ok()) die("wg pubkey: " + pub.err);
  // wg ends each key with a line feed, which would split the line of a configuration or an
  // argument.
  return {trimmed(priv.out), trimmed(pub.out)};
}

const WgPeer& NetnsLab::start_peer() {
  // Later calls return the running peer, so its keys stay the same for the life of the lab.
  if (peer_) return *peer_;
  WgPeer peer;
  auto [server_private, server_public] = key_pair();
  auto [client_private, client_public] = key_pair();
  peer.server_public_key = server_public;
  peer.client_private_key = client_private;
  peer.client_public_key = client_public;

  const fs::path key_file = server_->path("/run/vexo-lab/server.key");
  {
    // The inner block closes the stream, so the key is on file before wg reads it.
    std::ofstream out(key_file);
    out << server_private << "\n";
  }
  ::chmod(key_file.c_str(), 0600);
  // In the foreground it remains the very child that spawn noted, rather than leaving a detached
  // process behind.
  server_->spawn({"wireguard-go", "-f", "wg0"}, {"WG_PROCESS_FOREGROUND=1"},
                 scratch() / "server-wireguard-go.log");
  const fs::path socket = server_->path("/run/wireguard/wg0.sock");
  const auto end = Clock::now() + std::chrono::seconds(10);
  // wg talks to a userspace interface through this socket, so "wg set" would fail before it
  // exists.
  while (!fs::exists(socket)) {
    if (Clock::now() >= end) die("the server's wireguard-go did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The key and the peer are set before the link goes up. With the client's /32 as allowed-ips,
  // tunnel packets from any other source address are dropped.
  for (const auto& argv : std::vector<std::vector<std::string>>{
           {"wg", "set", "wg0", "listen-port", "51820", "private-key", "/run/vexo-lab/server.key",
            "peer", client_public, "allowed-ips", peer.client_tunnel_address + "/32"},
           {"ip", "addr", "add", peer.server_tunnel_address + "/24", "dev", "wg0"},
           {"ip", "link", "set", "wg0", "up"},
       }) {
    auto r = server_->run(argv);
    if (!r.ok()) die("server peer: " + argv[0] + " " + argv[1] + ": " + r.err);
  }
  peer_ = peer;
  return *peer_;
}

// Each line holds a peer's public key and the time of its last handshake in seconds since the
// epoch, 0 if there was none yet. An empty text means that the command failed.
std::string NetnsLab::peer_handshakes() {
  auto r = server_->run({"wg", "show", "wg0", "latest-handshakes"});
  return r.ok() ? r.out : std::string();
}

}  // namespace vexo::testing
