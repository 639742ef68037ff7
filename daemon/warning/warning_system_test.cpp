// The warning-page server for real, inside a network namespace of the lab: its own 127.77.77.77
// on ports 80 and 443, a resolver and a stand-in for the real site on a TEST-NET address, and
// curl and openssl as the browser.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "app/core/base/text.h"
#include "daemon/ca/authority.h"
#include "daemon/service/service.h"
#include "daemon/testing/test_driver.h"
#include "daemon/warning/hello_sample.h"
#include "daemon/warning/pages.h"
#include "daemon/warning/server_internal.h"
#include "daemon/warning/warning.h"
#include "testing/daemon_process.h"
#include "testing/netns.h"
#include "testing/service_fixture.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace vexo::warning {
namespace {

using namespace std::chrono_literals;

constexpr char kResolver[] = "127.0.0.53";
constexpr char kBlocker[] = "127.0.0.54";
// An ordinary public address, held only on the loopback of the test's own namespace: the relay
// refuses every block that is not globally reachable.
constexpr char kRealSite[] = "100.128.0.10";

/// A driver whose unfiltered and filtering resolvers are the test's own; it counts the sites it
/// was asked to let through.
class RelayDriver : public testing::TestDriver {
 public:
  std::optional<std::string> plain_resolver() const override { return kResolver; }
  std::optional<std::string> filtering_resolver() const override { return kBlocker; }
  Outcome allow_site(const std::string& site) override {
    std::lock_guard lock(m);
    allowed.insert(site);
    return TestDriver::allow_site(site);
  }
  size_t allowed_count() const {
    std::lock_guard lock(m);
    return allowed.size();
  }

 private:
  std::set<std::string> allowed;  // guarded by m
};

/// Answers every A question on `at`:53, with the address `answer` gives for the name.
class Resolver {
 public:
  explicit Resolver(std::string address, const char* at = kResolver)
      : Resolver([address](const std::string&) { return address; }, at) {}
  Resolver(std::function<std::string(const std::string& name)> answer, const char* at)
      : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    ::inet_pton(AF_INET, at, &a.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "bind 53";
    timeval tv{0, 100'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    thread_ = std::thread([this] { serve(); });
  }
  std::atomic<int> queries{0};

  ~Resolver() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

 private:
  static std::string name_of(std::string_view query) {
    std::string name;
    for (size_t at = 12; at < query.size() && query[at] != 0;) {
      const size_t n = static_cast<unsigned char>(query[at]);
      if (!name.empty()) name += '.';
      name.append(query.substr(at + 1, n));
      at += n + 1;
    }
    return name;
  }
  void serve() {
    while (!stop_) {
      char q[512];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n =
          ::recvfrom(fd_, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 12) continue;
      ++queries;
      std::string reply(q, static_cast<size_t>(n));
      reply[2] = static_cast<char>(0x81);
      reply[3] = static_cast<char>(0x80);
      reply[7] = 1;
      in_addr a{};
      ::inet_pton(AF_INET, answer_(name_of(reply)).c_str(), &a);
      reply += std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04", 12);
      reply.append(reinterpret_cast<const char*>(&a), 4);
      ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  }
  std::function<std::string(const std::string&)> answer_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

/// The blocking resolver of the tunnel: it stops every name but those under "clean.".
std::string blocked_unless_clean(const std::string& name) {
  return name.starts_with("clean.") ? kRealSite : "127.77.77.77";
}

/// What a shell command wrote to standard output, and its exit status.
struct Shell {
  int status;
  std::string out;
};
Shell sh(const std::string& command) {
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

/// curl as the browser: the site mapped to the alias, the authority's certificate trusted; run
/// after `prefix` (such as an nsenter command).
Shell curl(const std::string& url, const std::string& site, int port, const std::string& ca = "",
           const std::string& prefix = "") {
  std::string command = prefix + "curl -si --max-time 10 --resolve " + site + ":" +
                        std::to_string(port) + ":127.77.77.77 ";
  if (!ca.empty()) command += "--cacert " + ca + " ";
  return sh(command + "\"" + url + "\"");
}

/// The token of the continue link in a warning page (as sent or as a browser serialises it).
std::string token_in(const std::string& page) {
  const size_t at = page.find("continue?t=");
  if (at == std::string::npos) return "";
  const std::string token = page.substr(at + 11, 32);
  const size_t end = at + 11 + 32;
  if (token.size() != 32 || token.find_first_not_of("0123456789abcdef") != std::string::npos ||
      end >= page.size() || (page[end] != '\'' && page[end] != '"')) {
    return "";
  }
  return token;
}

/// A connection to the alias on `port`, or -1.
int connect_alias(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.77.77.77", &a.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

/// Whether the server closes `fd` at once (accepted past the budget) instead of waiting.
bool closed_at_once(int fd) {
  timeval tv{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char c;
  return ::recv(fd, &c, 1, 0) == 0;
}

/// Sends `bytes` to the alias on `port`, ends the sending side and reads all of the answer.
std::string exchange(int port, const std::string& bytes) {
  const int fd = connect_alias(port);
  if (fd < 0) return "(no connection)";
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[65536];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
    answer.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return answer;
}

/// One server in the lab's client node, started and checked by `body` in a child there.
class WarningServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = testing::netns_unavailable()) GTEST_SKIP() << *why;
    if (sh("command -v curl").status != 0 || sh("command -v openssl").status != 0) {
      GTEST_SKIP() << "curl and openssl are needed";
    }
    lab_.emplace();
  }
  /// Runs `body` in the node with a started server (the authority made first when `with_ca`),
  /// the tunnel's blocking resolver answering, and the config changed by `adjust`.
  void run(bool with_ca, const std::function<void(service::Service&)>& body, size_t budget = 256,
           const std::function<void(Config&)>& adjust = {}) {
    const std::filesystem::path folder = dir_.path() / "ca";
    const int rc = lab_->client().call([&] {
      service::Options options;
      options.start_health = false;
      driver_ = std::make_shared<RelayDriver>();
      service::Service service = service::Service::create(driver_, options);
      if (with_ca) {
        auto on = set_browser_warnings(true, folder);
        EXPECT_TRUE(on) << on.error();
      }
      Resolver blocker(blocked_unless_clean, kBlocker);
      Config config;
      config.folder = folder;
      config.old_folder = dir_.path() / "old";
      config.budget = budget;
      config.read_deadline = 2s;
      if (adjust) adjust(config);
      start(service, config);
      body(service);
      return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(rc, 0);
  }
  std::string ca() const { return (dir_.path() / "ca" / "ca.pem").string(); }

  testing::TempDir dir_;
  std::optional<testing::NetnsLab> lab_;
  std::shared_ptr<RelayDriver> driver_;
};

TEST_F(WarningServer, HttpsChainVerifiesAndServesTheExactWarningPage) {
  run(true, [&](service::Service&) {
    const Shell page = curl("https://bad.example/some/path?x=1", "bad.example", 443, ca());
    ASSERT_EQ(page.status, 0);
    const std::string token = token_in(page.out);
    ASSERT_FALSE(token.empty()) << page.out;
    EXPECT_EQ(page.out, response(warning_page("bad.example", token)));

    const Shell chain =
        sh("openssl s_client -connect 127.77.77.77:443 -servername bad.example -CAfile " + ca() +
           " -verify_return_error -verify_hostname bad.example -showcerts </dev/null");
    EXPECT_NE(chain.out.find("Verify return code: 0 (ok)"), std::string::npos) << chain.out;
    EXPECT_NE(chain.out.find("1 s:CN = VEXO warning pages (this device only), O = VEXO"),
              std::string::npos)
        << chain.out;
    const Shell leaf =
        sh("openssl s_client -connect 127.77.77.77:443 -servername bad.example "
           "</dev/null 2>/dev/null | openssl x509 -noout -text");
    for (const char* want :
         {"DNS:bad.example", "TLS Web Server Authentication", "X509v3 Authority Key Identifier",
          "X509v3 Subject Key Identifier", "ecdsa-with-SHA256", "Subject: CN = bad.example"}) {
      EXPECT_NE(leaf.out.find(want), std::string::npos) << want << "\n" << leaf.out;
    }
    // No session to resume: the server sends no ticket.
    const Shell tickets =
        sh("openssl s_client -connect 127.77.77.77:443 -servername bad.example "
           "-sess_out /dev/null </dev/null");
    EXPECT_EQ(tickets.out.find("TLS session ticket:"), std::string::npos);
  });
}

TEST_F(WarningServer, CheckHostPages) {
  const std::string host(check_host());
  run(true, [&](service::Service&) {
    EXPECT_EQ(curl("https://" + host + "/", host, 443, ca()).out, response(protected_page()));
    const Shell plain = curl("http://" + host + "/", host, 80);
    EXPECT_NE(plain.out.find("This browser does not trust the VEXO certificate yet."),
              std::string::npos);
    ASSERT_TRUE(set_browser_warnings(false, dir_.path() / "ca"));
    EXPECT_EQ(curl("http://" + host + "/", host, 80).out,
              response(not_protected_page("Turn on Show warnings in the browser in VEXO Settings, "
                                          "then open https://" +
                                          host + " again.")));
  });
}

TEST_F(WarningServer, WithoutAnAuthorityTheStoppedSiteIsRecordedAndTheTokenOpensIt) {
  run(false, [&](service::Service& service) {
    const Shell https = curl("https://bad.example/", "bad.example", 443);
    EXPECT_NE(https.status, 0);
    EXPECT_TRUE(https.out.empty());
    ASSERT_TRUE(service.inner().stopped);
    EXPECT_EQ(service.inner().stopped->domain, "bad.example");
    // The check host is closed without a report.
    EXPECT_NE(
        curl("https://" + std::string(check_host()) + "/", std::string(check_host()), 443).status,
        0);
    EXPECT_EQ(service.inner().stopped->domain, "bad.example");

    const Shell page = curl("http://bad.example/it's", "bad.example", 80);
    const std::string token = token_in(page.out);
    ASSERT_FALSE(token.empty()) << page.out;
    const std::string link = "http://bad.example/__vexo/continue?t=" + token;
    // Continue works once, even without a Host header naming the site.
    EXPECT_EQ(sh("curl -si --max-time 10 -H 'Host:' --connect-to bad.example:80:127.77.77.77:80 '" +
                 link + "'")
                  .out,
              response(opening_page("bad.example", "http://bad.example/")));
    EXPECT_TRUE(opened("bad.example"));
    EXPECT_FALSE(service.inner().stopped);
    // Used: expired, whichever site the link is opened on.
    EXPECT_EQ(
        curl("http://other.example/__vexo/continue?t=" + token, "other.example", 80).out,
        response(message_page("This link has expired", "Open the site again to see the warning.")));
    // No Host at all: the stopped-site notice.
    EXPECT_EQ(exchange(80, "GET / HTTP/1.0\r\n\r\n"),
              response(message_page("VEXO stopped this site",
                                    "It is on a list of phishing and malware sites.")));
  });
}

/// Opens `site` through a warning page and its continue link over plain HTTP.
void open_site(const std::string& site) {
  const std::string token = token_in(curl("http://" + site + "/", site, 80).out);
  ASSERT_FALSE(token.empty());
  ASSERT_NE(curl("http://" + site + "/__vexo/continue?t=" + token, site, 80).out.find("Opening"),
            std::string::npos);
  ASSERT_TRUE(opened(site));
}

TEST_F(WarningServer, AnOpenedSiteIsRelayedToTheRealSiteWithItsOwnCertificate) {
  ASSERT_TRUE(
      lab_->client().run({"ip", "addr", "add", std::string(kRealSite) + "/32", "dev", "lo"}).ok());
  run(true, [&](service::Service&) {
    Resolver resolver(kRealSite);
    fixture::Options tls;
    tls.address = kRealSite;
    tls.port = 443;
    tls.certificate = fixture::Certificate::generate("the real site");
    fixture::TestService real(tls);
    real.on("GET", "/", fixture::Reply::json("{\"real\":true}"));
    fixture::Options plain = tls;
    plain.transport = fixture::Options::Transport::Plain;
    plain.port = 80;
    fixture::TestService real_http(plain);
    real_http.on("GET", "/", fixture::Reply::json("{\"plain\":true}"));

    open_site("opened.example");
    const Shell https =
        sh("curl -s -k --max-time 10 --resolve opened.example:443:127.77.77.77 "
           "https://opened.example/");
    EXPECT_EQ(https.out, "{\"real\":true}");
    const Shell cert =
        sh("openssl s_client -connect 127.77.77.77:443 -servername opened.example "
           "</dev/null 2>/dev/null | openssl x509 -noout -subject");
    EXPECT_NE(cert.out.find("CN = the real site"), std::string::npos) << cert.out;
    const auto names = real.server_names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "opened.example");
    EXPECT_NE(curl("http://opened.example/", "opened.example", 80).out.find("{\"plain\":true}"),
              std::string::npos);

    // After a disconnect the site is stopped again.
    forget_opened();
    EXPECT_FALSE(
        token_in(curl("https://opened.example/", "opened.example", 443, ca()).out).empty());
  });
}

TEST_F(WarningServer, AResolverAnsweringTheAliasGetsTheConnectionClosed) {
  run(true, [&](service::Service&) {
    Resolver resolver("127.77.77.77");
    open_site("loop.example");
    const Shell https = curl("https://loop.example/", "loop.example", 443, ca());
    EXPECT_NE(https.status, 0);
    EXPECT_TRUE(https.out.empty());
    // One lookup: the relay did not connect to itself.
    EXPECT_EQ(resolver.queries.load(), 1);
    const Shell http = curl("http://loop.example/", "loop.example", 80);
    EXPECT_TRUE(http.out.empty());
    // The server is still there for others.
    EXPECT_FALSE(token_in(curl("http://bad.example/", "bad.example", 80).out).empty());
  });
}

TEST_F(WarningServer, AClientHelloInTwoPiecesIsReportedByName) {
  run(false, [&](service::Service& service) {
    const std::string hello = real_hello("split.example", TLS1_3_VERSION);
    const int fd = connect_alias(443);
    ASSERT_GE(fd, 0);
    // Cut inside the random bytes, well before the extensions.
    const size_t half = 40;
    ASSERT_GT(::send(fd, hello.data(), half, MSG_NOSIGNAL), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_GT(::send(fd, hello.data() + half, hello.size() - half, MSG_NOSIGNAL), 0);
    // Without an authority: reported, then closed.
    EXPECT_TRUE(closed_at_once(fd));
    ::close(fd);
    ASSERT_TRUE(service.inner().stopped);
    EXPECT_EQ(service.inner().stopped->domain, "split.example");
  });
}

TEST_F(WarningServer, AWholeClientHelloWithoutANameIsClosedAtOnce) {
  run(
      true,
      [&](service::Service& service) {
        const std::string hello = real_hello(nullptr, TLS1_3_VERSION);
        const int fd = connect_alias(443);
        ASSERT_GE(fd, 0);
        ASSERT_GT(::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), 0);
        EXPECT_TRUE(closed_at_once(fd));  // long before the read deadline
        ::close(fd);
        EXPECT_FALSE(service.inner().stopped);
      },
      256, [](Config& config) { config.read_deadline = 30s; });
}

TEST_F(WarningServer, ASiteNameOverTheCommonNameLimitGetsItsWarningOverHttps) {
  std::string site;
  while (site.size() < 180) site += std::string(59, 'l') + ".";
  site += "example";
  run(true, [&](service::Service&) {
    const Shell page = curl("https://" + site + "/", site, 443, ca());
    ASSERT_EQ(page.status, 0) << page.out;
    const std::string token = token_in(page.out);
    ASSERT_FALSE(token.empty()) << page.out;
    EXPECT_EQ(page.out, response(warning_page(site, token)));
  });
}

/// Sends a ClientHello naming `site` to the alias's HTTPS port and waits for the close.
void hello_for(const char* site) {
  const std::string hello = real_hello(site, TLS1_3_VERSION);
  const int fd = connect_alias(443);
  ASSERT_GE(fd, 0);
  ASSERT_GT(::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), 0);
  EXPECT_TRUE(closed_at_once(fd));
  ::close(fd);
}

TEST_F(WarningServer, OnlyNamesTheTunnelsResolverStopsGetAContinueLinkOrAReport) {
  run(false, [&](service::Service& service) {
    EXPECT_FALSE(token_in(curl("http://bad.example/", "bad.example", 80).out).empty());
    const std::string notice = response(
        message_page("VEXO stopped this site", "It is on a list of phishing and malware sites."));
    // A name the resolver does not stop, and public suffixes, which it does stop here: an
    // exemption for those would let a whole domain through.
    for (const char* host : {"clean.example", "co.uk", "com.", "github.io"}) {
      EXPECT_EQ(exchange(80, std::string("GET / HTTP/1.1\r\nHost: ") + host + "\r\n\r\n"), notice)
          << host;
      hello_for(host);
      EXPECT_FALSE(service.inner().stopped) << host;
    }
    hello_for("bad.example");
    ASSERT_TRUE(service.inner().stopped);
    EXPECT_EQ(service.inner().stopped->domain, "bad.example");
  });
}

/// Runs `command` as nobody; with `background`, returns at once with its pid in `out`.
Shell as_nobody(const std::string& command, bool background = false) {
  const std::string line = "setpriv --reuid=nobody --regid=nogroup --clear-groups " + command;
  return sh(background ? line + " >/dev/null 2>&1 & echo $!" : line);
}

/// A bash script for nobody that opens `count` connections to the alias on `port` and keeps
/// them, sending `head` on each first when it is given.
std::string held_connections(int count, int port, const std::string& head = "") {
  std::string script = "for i in $(seq " + std::to_string(count) +
                       "); do exec {fd}<>/dev/tcp/127.77.77.77/" + std::to_string(port);
  if (!head.empty()) script += " && printf \"" + head + "\" >&$fd";
  return script + "; done; ";
}

/// Connections from this namespace to the alias, in any state (the attacker's ends).
int client_ends() {
  return std::stoi(sh("ss -Htan dst 127.77.77.77 | wc -l").out);
}

/// The server's ends on the alias left waiting for their own close after the client went.
std::string close_waits() {
  return sh("ss -Htn state close-wait | grep -E ' 127\\.77\\.77\\.77:(80|443) '").out;
}

/// A listener on the real site's address that never accepts and so never answers.
int silent_upstream(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, kRealSite, &a.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0) {
    ADD_FAILURE() << "silent upstream";
  }
  return fd;
}

TEST_F(WarningServer, AnotherUserCannotStarveOrExpireOthersAndLosesItsHoldWhenIdle) {
  if (sh("command -v setpriv && command -v ss").status != 0) {
    GTEST_SKIP() << "setpriv and ss are needed";
  }
  ASSERT_TRUE(
      lab_->client().run({"ip", "addr", "add", std::string(kRealSite) + "/32", "dev", "lo"}).ok());
  const std::string host(check_host());
  run(
      false,
      [&](service::Service&) {
        Resolver resolver(kRealSite);
        const int upstream = silent_upstream(80);
        open_site("opened.example");
        const std::string kept = token_in(curl("http://keep.example/", "keep.example", 80).out);
        ASSERT_FALSE(kept.empty());

        // Links for 70 stopped sites, then continue with each: the opened sites stay within
        // one user's cap, and the 70 links push none of root's out.
        const Shell links = as_nobody(
            "bash -c 'n=0; for i in $(seq 70); do t=$(curl -s --max-time 5 --resolve "
            "s$i.example:80:127.77.77.77 http://s$i.example/ | grep -o \"continue?t=[0-9a-f]*\" "
            "| cut -d= -f2); echo \"$i $t\"; done'");
        int opened_by_nobody = 0;
        std::istringstream lines(links.out);
        for (std::string line; std::getline(lines, line);) {
          const size_t space = line.find(' ');
          if (space == std::string::npos || space + 1 >= line.size()) continue;
          const std::string i = line.substr(0, space), t = line.substr(space + 1);
          const Shell page = as_nobody("curl -s --max-time 5 --resolve s" + i +
                                       ".example:80:127.77.77.77 "
                                       "http://s" +
                                       i + ".example/__vexo/continue?t=" + t);
          if (page.out.find("<h1>Opening") != std::string::npos) ++opened_by_nobody;
        }
        EXPECT_EQ(opened_by_nobody, static_cast<int>(kMostOpenedByUser));
        EXPECT_EQ(driver_->allowed_count(), 1 + kMostOpenedByUser);

        // Relays to an upstream that never answers, idle head reads on both ports.
        const Shell attacker = as_nobody(
            "bash -c '" +
                held_connections(24, 80, "GET / HTTP/1.1\\r\\nHost: opened.example\\r\\n\\r\\n") +
                held_connections(24, 443) + held_connections(24, 80) + "sleep 120'",
            true);
        const std::string pid(text::trim_space(attacker.out));
        ASSERT_FALSE(pid.empty());
        EXPECT_TRUE(testing::eventually([] { return client_ends() >= 72; }));

        // Meanwhile others are served, and root's link from before still works.
        EXPECT_NE(curl("http://" + host + "/", host, 80).out.find("Not protected"),
                  std::string::npos);
        EXPECT_NE(curl("http://keep.example/__vexo/continue?t=" + kept, "keep.example", 80)
                      .out.find("<h1>Opening keep.example</h1>"),
                  std::string::npos);
        EXPECT_EQ(driver_->allowed_count(), 2 + kMostOpenedByUser);

        // The attacker stops without closing anything: within the idle limits its places come
        // back, and its own user is served again.
        sh("kill -STOP " + pid);
        EXPECT_TRUE(testing::eventually(
            [&] {
              return as_nobody("curl -s --max-time 2 --resolve " + host +
                               ":80:127.77.77.77 http://" + host + "/")
                         .out.find("Not protected") != std::string::npos;
            },
            8s));
        sh("kill -KILL " + pid);
        EXPECT_TRUE(testing::eventually([] { return close_waits().empty(); }));
        ::close(upstream);
      },
      32,
      [](Config& config) {
        config.user_share = 16;
        config.relay_idle = 2s;
      });
}

TEST_F(WarningServer, ARelayEndsWithItsClient) {
  if (sh("command -v setpriv && command -v ss").status != 0) {
    GTEST_SKIP() << "setpriv and ss are needed";
  }
  ASSERT_TRUE(
      lab_->client().run({"ip", "addr", "add", std::string(kRealSite) + "/32", "dev", "lo"}).ok());
  run(
      false,
      [&](service::Service&) {
        Resolver resolver(kRealSite);
        const int upstream = silent_upstream(80);
        open_site("opened.example");
        const Shell attacker = as_nobody(
            "bash -c '" +
                held_connections(8, 80, "GET / HTTP/1.1\\r\\nHost: opened.example\\r\\n\\r\\n") +
                "sleep 120'",
            true);
        const std::string pid(text::trim_space(attacker.out));
        ASSERT_FALSE(pid.empty());
        EXPECT_TRUE(testing::eventually([] { return client_ends() >= 8; }));
        std::this_thread::sleep_for(300ms);  // the relays are up
        sh("kill -KILL " + pid);
        // Long before the idle limit: nothing is left half open on the server's side.
        EXPECT_TRUE(testing::eventually([] { return close_waits().empty(); }));
        EXPECT_EQ(close_waits(), "");
        ::close(upstream);
      },
      256, [](Config& config) { config.relay_idle = 60s; });
}

TEST_F(WarningServer, TheBudgetRefusesThenRecovers) {
  run(
      true,
      [&](service::Service&) {
        // Two idle clients, one on each port, take the whole budget.
        const int a = connect_alias(80), b = connect_alias(443);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        std::this_thread::sleep_for(200ms);
        const int c = connect_alias(80);
        EXPECT_TRUE(closed_at_once(c));
        ::close(c);
        ::close(a);
        ::close(b);
        EXPECT_TRUE(testing::eventually(
            [] { return !token_in(curl("http://bad.example/", "bad.example", 80).out).empty(); }));
      },
      2);
}

TEST_F(WarningServer, NoListenerOrConnectionReachesAProgramItStarts) {
  run(true, [&](service::Service&) {
    const int held = connect_alias(80);  // accepted and waiting for its request
    ASSERT_GE(held, 0);
    std::this_thread::sleep_for(100ms);
    const Shell fds = sh("for f in /proc/$$/fd/*; do readlink $f; done");
    EXPECT_EQ(fds.out.find("socket:"), std::string::npos) << fds.out;
    ::close(held);
  });
}

TEST_F(WarningServer, AcceptingGoesOnAfterDescriptorsRanOut) {
  run(true, [&](service::Service&) {
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // No descriptor above the highest open one: the server's accept fails with EMFILE.
    int highest = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(e.path().filename().string()));
    }
    rlimit tight = before;
    tight.rlim_cur = static_cast<rlim_t>(highest + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;  // the gaps below the limit
    for (int fd; (fd = ::dup(client)) >= 0;) fillers.push_back(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(80);
    ::inet_pton(AF_INET, "127.77.77.77", &a.sin_addr);
    const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    std::this_thread::sleep_for(300ms);
    for (int fd : fillers) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_TRUE(connected);
    const std::string request = "GET / HTTP/1.1\r\nHost: bad.example\r\n\r\n";
    ASSERT_GT(::send(client, request.data(), request.size(), MSG_NOSIGNAL), 0);
    timeval tv{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
      answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(client);
    EXPECT_FALSE(token_in(answer).empty()) << answer;
  });
}

TEST_F(WarningServer, BadInputEndsOnlyThatConnection) {
  run(true, [&](service::Service&) {
    for (int port : {80, 443}) {
      for (const std::string& junk :
           {std::string(40000, 'A'), std::string("\x16\x03\x01\x00\x30\x01", 6),
            std::string("\x16\x03\x01\xff\xff", 5) + std::string(20000, '\0')}) {
        const std::string answer = exchange(port, junk);
        // Plain HTTP answers whatever it read with the notice; HTTPS just closes.
        if (port == 443) {
          EXPECT_EQ(answer, "");
        }
      }
    }
    EXPECT_FALSE(token_in(curl("https://bad.example/", "bad.example", 443, ca()).out).empty());
  });
}

TEST_F(WarningServer, TheDaemonServesThePagesAndRemovesTheAliasWhenItStops) {
  const int rc = lab_->client().call([&] {
    testing::Scratch scratch;
    const std::string socket = (scratch / "s").string();
    testing::DaemonProcess daemon(scratch.path(), {"--no-kill-switch", "--socket", socket,
                                                   "--state", (scratch / "state").string(),
                                                   "--settings", (scratch / "settings").string()});
    EXPECT_TRUE(daemon.wait_listening()) << daemon.err();
    // A daemon run as root gets a network namespace of its own.
    const std::string in = "nsenter -t " + std::to_string(daemon.pid()) + " -n ";
    // Without a tunnel no resolver stops a site here: the notice, without a continue link.
    const std::string notice = response(
        message_page("VEXO stopped this site", "It is on a list of phishing and malware sites."));
    EXPECT_TRUE(testing::eventually(
        [&] { return curl("http://bad.example/", "bad.example", 80, "", in).out == notice; }));

    testing::Connection c(socket);
    const std::string ca_pem = (scratch / "state" / "ca" / "ca.pem").string();
    EXPECT_EQ(
        testing::status_of(c.ask({ipc::Request::SetBrowserWarnings{true}})).warning_certificate,
        ca_pem);
    EXPECT_EQ(curl("https://bad.example/", "bad.example", 443, ca_pem, in).out, notice);
    EXPECT_EQ(
        testing::status_of(c.ask({ipc::Request::SetBrowserWarnings{false}})).warning_certificate,
        std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(ca_pem));

    // The stop hook removes the alias: seen from a process kept in the daemon's namespace.
    EXPECT_NE(sh(in + "ip -o addr show dev lo").out.find("127.77.77.77"), std::string::npos);
    const Shell kept = sh(in + "sh -c 'sleep 10 >/dev/null 2>&1 & echo $!'");
    daemon.send_signal(SIGTERM);
    EXPECT_EQ(daemon.wait_exit(), 0);
    const std::string holder = "nsenter -t " + std::string(text::trim_space(kept.out)) + " -n ";
    EXPECT_EQ(sh(holder + "ip -o addr show dev lo").out.find("127.77.77.77"), std::string::npos);
    EXPECT_NE(sh(holder + "ip -o link show dev lo").out, "");
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(rc, 0);
}

/// Headless chromium with its own profile and NSS store under `home`: the DOM of `url` once
/// loaded (and `settle_ms` of page time, for refreshes), names of ours mapped to the alias.
std::string browser_dom(const std::filesystem::path& home, const std::string& url,
                        int settle_ms = 0) {
  std::string command = "env HOME=" + home.string() +
                        " chromium --headless=new --no-sandbox --disable-gpu --no-first-run "
                        "--user-data-dir=" +
                        (home / "profile").string() +
                        " --host-resolver-rules='MAP bad.example 127.77.77.77' ";
  if (settle_ms > 0) command += "--virtual-time-budget=" + std::to_string(settle_ms) + " ";
  return sh(command + "--dump-dom '" + url + "'").out;
}

/// An empty NSS store for the browser under `home`, trusting `ca` when it is given.
void make_store(const std::filesystem::path& home, const std::string& ca) {
  const std::string db = "sql:" + (home / ".pki" / "nssdb").string();
  std::filesystem::create_directories(home / ".pki" / "nssdb");
  ASSERT_EQ(sh("certutil -N -d " + db + " --empty-password").status, 0);
  if (!ca.empty()) {
    ASSERT_EQ(sh("certutil -A -d " + db + " -n vexo -t C,, -i " + ca).status, 0);
  }
}

TEST_F(WarningServer, ABrowserShowsTheWarningOverHttpsAndContinuesToTheRealSite) {
  if (sh("command -v chromium && command -v certutil").status != 0) {
    GTEST_SKIP() << "chromium and certutil (libnss3-tools) are needed";
  }
  ASSERT_TRUE(
      lab_->client().run({"ip", "addr", "add", std::string(kRealSite) + "/32", "dev", "lo"}).ok());
  run(true, [&](service::Service&) {
    Resolver resolver(kRealSite);
    fixture::Options plain;
    plain.transport = fixture::Options::Transport::Plain;
    plain.address = kRealSite;
    plain.port = 80;
    fixture::TestService real(plain);
    real.on("GET", "/login", fixture::Reply::json("{\"the real site\":true}"));

    const std::filesystem::path trusting = dir_.path() / "trusting";
    const std::filesystem::path plain_home = dir_.path() / "plain";
    make_store(trusting, ca());
    make_store(plain_home, "");

    const std::string dom = browser_dom(trusting, "https://bad.example/login");
    EXPECT_NE(dom.find("<h1>VEXO stopped a dangerous site</h1>"), std::string::npos) << dom;
    const std::string token = token_in(dom);
    ASSERT_FALSE(token.empty());
    // Without the authority in its store the browser refuses the page.
    EXPECT_EQ(browser_dom(plain_home, "https://bad.example/").find("VEXO stopped"),
              std::string::npos);

    // "Continue": the opening page, then after its refresh the real site through the relay.
    const std::string after =
        browser_dom(trusting, "http://bad.example/__vexo/continue?t=" + token, 2000);
    EXPECT_TRUE(opened("bad.example"));
    EXPECT_NE(after.find("the real site"), std::string::npos) << after;
  });
}

}  // namespace
}  // namespace vexo::warning
