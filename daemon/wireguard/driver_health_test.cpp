// The health check against real UDP sockets on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>

#include <gtest/gtest.h>

#include "app/core/base/fd.h"
#include "daemon/testing/driver_fakes.h"

namespace vexo::wireguard {
namespace {

using namespace std::chrono_literals;

/// A UDP socket on 127.0.0.1 with a port of its own.
struct Udp {
  // Initialised before the constructor body runs, which binds this descriptor.
  UniqueFd fd{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  uint16_t port = 0;
  Udp() {
    // The port stays zero, so bind lets the kernel pick a free one and getsockname reads it back;
    // tests can then run side by side without a fixed port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
};

/// Answers the first query on `server` with `make(query)`, sent from `from` (the server itself
/// unless another socket is given).
std::future<void> answer_once(Udp& server, std::function<std::string(std::string)> make,
                              Udp* from = nullptr) {
  // `server` and `from` are used by reference on another thread, so both sockets must outlive the
  // returned future. `make` is copied and may be a temporary.
  return std::async(std::launch::async, [&server, make, from] {
    char buf[512];
    sockaddr_in peer{};
    socklen_t n = sizeof peer;
    // Bounds the wait at five seconds, so that a probe that never sends fails the test instead of
    // hanging it in get().
    timeval tv{5, 0};
    ::setsockopt(server.fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const ssize_t got =
        ::recvfrom(server.fd.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &n);
    if (got <= 0) return;
    const std::string reply = make(std::string(buf, static_cast<size_t>(got)));
    const int out = from ? from->fd.get() : server.fd.get();
    ::sendto(out, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), n);
  });
}

const ip::Address kLoopback = *ip::Address::parse("127.0.0.1");

TEST(HealthProbe, AsksForLocalhostAndCountsAnyReplyWithItsId) {
  struct Case {
    const char* name;
    std::function<std::string(std::string)> reply;
    bool healthy;
  };
  const std::vector<Case> cases = {
      {"echo", [](std::string q) { return q; }, true},
      {"name error with the id",
       [](std::string q) {
         // Turns the query into a response with recursion desired (0x81), recursion available and
         // code 3, name error (0x83). The id in bytes 0 and 1 is untouched, so the probe must
         // accept it.
         q[2] = static_cast<char>(0x81);
         q[3] = static_cast<char>(0x83);
         return q;
       },
       true},
      {"eleven bytes", [](std::string q) { return q.substr(0, 11); }, false},
      {"another id",
       [](std::string q) {
         // Flips the lowest bit of the id's second byte, 0x58 to 0x59, leaving the length valid so
         // that only the id check can reject it.
         q[1] = static_cast<char>(q[1] ^ 1);
         return q;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Udp server;
    std::string seen;
    auto answered = answer_once(server, [&](std::string q) {
      seen = q;
      return c.reply(q);
    });
    EXPECT_EQ(probe(kLoopback, server.port, 300ms), c.healthy);
    // Joins the answering thread before `seen` is read, as that thread writes it.
    answered.get();
    // 27 bytes: header, one question "localhost" of type A, class IN.
    ASSERT_EQ(seen.size(), 27u);
    // Flags 0x0100 (recursion desired) and a question count of 1. The explicit length is needed
    // because the literal contains zero bytes.
    EXPECT_EQ(seen.substr(2, 4), std::string("\x01\x00\x00\x01", 4));
    // One length byte, nine letters, the closing zero, then two bytes each for type and class: 15,
    // which with the 12-byte header makes 27.
    EXPECT_EQ(seen.substr(12), std::string("\x09localhost\x00\x00\x01\x00\x01", 15));
  }
}

TEST(HealthProbe, AReplyFromAnotherSourceDoesNotCount) {
  Udp server, other;
  // The reply is a correct echo, but it comes from the port of `other`. The probe's connected
  // socket does not receive it, so the probe runs into its time-out.
  auto answered = answer_once(
      server, [](std::string q) { return q; }, &other);
  EXPECT_FALSE(probe(kLoopback, server.port, 300ms));
  answered.get();
}

TEST(Healthy, ProbesTheChosenResolverElseJudgesTheHandshakeAge) {
  fakes::Rig rig;
  Udp resolver;
  // The DNS line becomes default_dns, the last candidate in every order of resolver_for, so it is
  // chosen whatever the filter settings are.
  auto d = [&] {
    // A server whose only resolver is the loopback one.
    const auto path = rig.dir.path() / "lo-1.conf";
    std::ofstream(path) << "[Interface]\nDNS = 127.0.0.1\n[Peer]\nEndpoint = 198.51.100.1:51820\n";
    auto parts = rig.parts();
    parts.probe_port = resolver.port;
    parts.probe_timeout = 300ms;
    return WgQuickDriver::create({path.string()}, rig.firewall, false, {}, parts).value();
  }();
  auto answered = answer_once(resolver, [](std::string q) { return q; });
  EXPECT_TRUE(d->healthy());
  answered.get();
  // The resolver socket is still open, so the query arrives but gets no answer, and the probe ends
  // by its 300 ms time-out.
  EXPECT_FALSE(d->healthy()) << "nobody answers now";

  // Without any resolver: the newest handshake must be younger than 200 seconds.
  std::ofstream(rig.dir.path() / "hs-1.conf") << "[Peer]\nEndpoint = 198.51.100.2:51820\n";
  auto f = rig.make({(rig.dir.path() / "hs-1.conf").string()});
  struct Age {
    std::string summary;
    std::optional<uint64_t> now;
    bool healthy;
  };
  // In turn: age 199 passes; age 200 fails; a handshake 300 seconds ahead of the clock counts as
  // age 0 and outranks the older peer; zero is no handshake; and with no clock reading an old
  // handshake still passes.
  for (const Age& a : std::vector<Age>{{"k\t1700000000\n", 1'700'000'199, true},
                                       {"k\t1700000000\n", 1'700'000'200, false},
                                       {"k\t1700000300\nj\t5\n", 1'700'000'000, true},
                                       {"k\t0\n", 1'700'000'000, false},
                                       {"k\t1\n", std::nullopt, true}}) {
    rig.device->handshakes = a.summary;
    rig.clock->set_utc(a.now);
    EXPECT_EQ(f->healthy(), a.healthy) << a.summary << (a.now ? *a.now : 0);
  }
}

}  // namespace
}  // namespace vexo::wireguard
