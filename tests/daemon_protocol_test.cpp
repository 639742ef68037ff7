// The socket protocol end to end with the real daemon on the simulated driver.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "testing/daemon_process.h"

namespace vexo::testing {
namespace {

using namespace std::chrono_literals;
using Kind = TunnelState::Kind;
using R = ipc::Request;
using Clock = std::chrono::steady_clock;

/// A simulated daemon on a private socket, with a private settings file.
class Daemon : public ::testing::Test {
 protected:
  // An assertion that fails in SetUp keeps the test body from running, so the tests below may use
  // process_ without checking it first.
  void SetUp() override {
    process_.emplace(dir_.path(),
                     std::vector<std::string>{"--simulated", "--socket", socket(), "--settings",
                                              settings(), "--state", (dir_ / "state").string()});
    ASSERT_TRUE(process_->wait_listening()) << process_->err();
  }
  // Both paths are built from dir_ on each call, so a second connection or a restarted daemon in
  // the same test reaches the same socket and settings.
  std::string socket() const { return (dir_ / "s").string(); }
  std::string settings() const { return (dir_ / "settings").string(); }

  /// Polls the status on `c` until the state is `kind`; the time it took, or none.
  std::optional<Clock::duration> time_until(Connection& c, Kind kind) {
    // The clock starts at this call, after the request that began the change was answered. The
    // result is rounded up by as much as one 5 ms pause and one round trip.
    const auto start = Clock::now();
    while (Clock::now() - start < 5s) {
      if (status_of(c.ask({R::Status{}})).state.is(kind)) return Clock::now() - start;
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

  // Members are destroyed in reverse order, so the daemon goes before the scratch folder that
  // holds its socket and settings.
  Scratch dir_;
  std::optional<DaemonProcess> process_;
};

TEST_F(Daemon, EveryCommandAnswers) {
  Connection c(socket());
  ipc::Status st = status_of(c.ask({R::Status{}}));
  EXPECT_TRUE(st.state.is(Kind::Disconnected));
  EXPECT_TRUE(st.simulated);
  EXPECT_EQ(st.version, "0.8.30");
  EXPECT_TRUE(st.locations.empty());
  EXPECT_EQ(st.endpoint, std::nullopt);

  // The order of requests matters from here on: the tunnel must still be down for this error, and
  // the Connect further below changes the state for the rest of the test.
  EXPECT_EQ(error_of(c.ask({R::Disconnect{}})), "nothing to disconnect (Disconnected)");
  EXPECT_TRUE(status_of(c.ask({R::SetAllowLan{true}})).allow_lan);
  EXPECT_EQ(error_of(c.ask({R::SelectLocation{"se-sto"}})), "no location se-sto");
  EXPECT_TRUE(status_of(c.ask({R::SetBlockAds{true}})).block_ads);
  EXPECT_FALSE(status_of(c.ask({R::SetWarnThreats{false}})).warn_threats);
  EXPECT_EQ(error_of(c.ask({R::AllowSite{"Example.com"}})), "not a site name");
  EXPECT_TRUE(c.ask({R::AllowSite{"example.com"}})->get<ipc::Status>());
  // The certificate's path lies under the --state folder given in SetUp, and is reported only
  // while the browser warnings are on.
  EXPECT_EQ(status_of(c.ask({R::SetBrowserWarnings{true}})).warning_certificate,
            (dir_ / "state" / "ca" / "ca.pem").string());
  EXPECT_EQ(status_of(c.ask({R::SetBrowserWarnings{false}})).warning_certificate, std::nullopt);
  EXPECT_TRUE(status_of(c.ask({R::SetAlwaysRequire{true}})).always_require);
  // Sending the same value twice is no error. The requirement alone does not raise kill_switch
  // while the tunnel is down.
  EXPECT_FALSE(status_of(c.ask({R::SetAlwaysRequire{true}})).kill_switch);
  EXPECT_TRUE(status_of(c.ask({R::SetAutoConnect{true}})).auto_connect);
  // The timer counts minutes: 7 days are 7 * 24 * 60 = 10080, so 0 and 10081 lie just outside the
  // range and 10080 is the last value taken. An empty value clears the timer.
  EXPECT_EQ(error_of(c.ask({R::SetDisconnectAfter{0}})), "the timer is 1 minute to 7 days");
  EXPECT_EQ(error_of(c.ask({R::SetDisconnectAfter{10081}})), "the timer is 1 minute to 7 days");
  EXPECT_EQ(status_of(c.ask({R::SetDisconnectAfter{10080}})).disconnect_after, 10080u);
  EXPECT_EQ(status_of(c.ask({R::SetDisconnectAfter{std::nullopt}})).disconnect_after, std::nullopt);
  for (R::Command account : std::vector<R::Command>{
           R::SignIn{"1234123412341234"}, R::CreateAccount{}, R::SignOut{}, R::AccountInfo{},
           R::RemoveDevice{"key"}, R::DeleteAccount{}, R::RotateNumber{}, R::CreateInvoice{"1m"},
           R::InvoiceStatus{"inv"}}) {
    EXPECT_EQ(error_of(c.ask({account})), "accounts are not available in this build");
  }
  // Without an update service to ask, an install is an error answer, never a crash.
  EXPECT_FALSE(error_of(c.ask({R::InstallUpdate{}})).empty());

  // Connect is answered at once with Connecting, not when the tunnel is up. The second Connect
  // below is refused because the first is still under way.
  st = status_of(c.ask({R::Connect{Protocol::OpenVPN}}));
  EXPECT_TRUE(st.state.is(Kind::Connecting));
  EXPECT_EQ(st.protocol, Protocol::OpenVPN);
  EXPECT_EQ(error_of(c.ask({R::Connect{}})), "already connected or busy");

  // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
  // list of known commands after the comma is left open, so a new command does not break the test.
  EXPECT_EQ(
      error_of(c.ask_line(R"({"cmd":"nope"})")).rfind("bad request: unknown variant `nope`, ", 0),
      0u);
  EXPECT_EQ(error_of(c.ask_line(R"({"cmd":"connect","protocol":"WireGuard"})")),
            "bad request: unknown variant `WireGuard`, expected `wireguard` or `openvpn`");
  // An empty line counts as a request and gets its own error answer.
  EXPECT_EQ(error_of(c.ask_line("")), "bad request: EOF while parsing a value at line 1 column 0");
}

TEST_F(Daemon, ConnectAndDisconnectTakeTheSimulatedTimes) {
  Connection c(socket());
  // Whole seconds, read before the request, so a connected_since in the same second still passes
  // the check below.
  const auto before = static_cast<uint64_t>(std::time(nullptr));
  EXPECT_TRUE(status_of(c.ask({R::Connect{}})).blocking);
  auto up = time_until(c, Kind::Connected);
  ASSERT_TRUE(up);
  EXPECT_GE(*up, 800ms);
  EXPECT_LT(*up, 3s);
  ipc::Status st = status_of(c.ask({R::Status{}}));
  ASSERT_TRUE(st.connected_since);
  EXPECT_GE(*st.connected_since, before);
  EXPECT_FALSE(st.blocking);
  // With before at 1000 and the tunnel up at 1001, a timer of 1 minute ends at about 1061, inside
  // the range 1060 to 1062, whether it counts from the connection or from this request.
  st = status_of(c.ask({R::SetDisconnectAfter{1}}));
  ASSERT_TRUE(st.disconnect_at);
  EXPECT_GE(*st.disconnect_at, before + 60);
  EXPECT_LE(*st.disconnect_at, before + 62);

  EXPECT_TRUE(status_of(c.ask({R::Disconnect{}})).state.is(Kind::Disconnecting));
  // This relies on the Disconnecting state lasting longer than one round trip; the 200 ms lower
  // bound below leaves room for that.
  EXPECT_EQ(error_of(c.ask({R::Disconnect{}})), "nothing to disconnect (Disconnecting)");
  auto down = time_until(c, Kind::Disconnected);
  ASSERT_TRUE(down);
  EXPECT_GE(*down, 200ms);
  EXPECT_LT(*down, 2s);
  st = status_of(c.ask({R::Status{}}));
  EXPECT_EQ(st.connected_since, std::nullopt);
  EXPECT_EQ(st.disconnect_at, std::nullopt);
}

TEST_F(Daemon, LinesWrittenAtOnceAreAnsweredInOrder) {
  Connection c(socket());
  // Five requests in one write: a status ended by CR LF, an empty line, the auto-connect setting,
  // a connect and a last status. The answers are checked by their position, so a skipped or
  // reordered line shows.
  ASSERT_TRUE(
      c.write("{\"cmd\":\"status\"}\r\n\n{\"cmd\":\"set_auto_connect\",\"on\":true}\n"
              "{\"cmd\":\"connect\",\"protocol\":\"wireguard\"}\n{\"cmd\":\"status\"}"));
  c.finish_writing();  // the last line has no line feed: it is answered at the end of the stream
  std::vector<ipc::Response> answers;
  // Reading goes on until the stream ends, so a surplus answer would show up in the count.
  while (auto line = c.read_line()) {
    auto r = ipc::decode<ipc::Response>(*line);
    ASSERT_TRUE(r) << *line;
    answers.push_back(std::move(r).value());
  }
  // This has to be fatal: the lines below index the vector up to 4.
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_TRUE(answers[0].get<ipc::Status>()->state.is(Kind::Disconnected));
  EXPECT_EQ(answers[1].get<ipc::Response::Error>()->message.rfind("bad request: ", 0), 0u);
  EXPECT_TRUE(answers[2].get<ipc::Status>()->auto_connect);
  EXPECT_TRUE(answers[3].get<ipc::Status>()->state.is(Kind::Connecting));
  EXPECT_TRUE(answers[4].get<ipc::Status>()->state.is(Kind::Connecting));
}

TEST_F(Daemon, ManyRequestsOnOneConnection) {
  Connection c(socket());
  // The value flips each time (true for 0, false for 1), so an answer that lags one request behind
  // fails at once.
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(status_of(c.ask({R::SetAutoConnect{i % 2 == 0}})).auto_connect, i % 2 == 0);
  }
}

TEST_F(Daemon, SixtyFourConcurrentClients) {
  // Atomic because the client threads count their failures at the same time; one check after the
  // joins then covers them all.
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 64; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run. The rest
    // may be captured by reference since every thread is joined before the test returns.
    clients.emplace_back([&, t] {
      // A quarter of the threads, 16, make 20 short connections each and the other 48 keep one
      // connection for 50 requests: 320 + 2400 = 2720 requests.
      if (t % 4 == 0) {
        // The application's way: one connection per request.
        for (int i = 0; i < 20; ++i) {
          auto r = ipc::request(socket(), R{R::Status{}});
          if (!r || !r->get<ipc::Status>()) ++failures;
        }
        return;
      }
      Connection c(socket());
      for (int i = 0; i < 50; ++i) {
        auto r = c.ask({R::Status{}});
        if (!r || !r->get<ipc::Status>()) ++failures;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(process_->running());
}

TEST_F(Daemon, OverlongLineIsRefusedAndTheConnectionClosed) {
  Connection c(socket());
  // Ten bytes over 1 MiB and no line feed, so the refusal has to come from the length alone,
  // before any line is complete.
  const std::string huge((1 << 20) + 10, 'x');
  ASSERT_TRUE(c.write(huge));
  EXPECT_EQ(error_of(ipc::decode<ipc::Response>(c.read_line().value_or(""))),
            "bad request: the request line is longer than 1 MiB");
  EXPECT_TRUE(c.closed_by_peer());
  // A long line within the limit is still read.
  Connection d(socket());
  // The text around the padding takes 25 bytes, so the request is 1048576 - 100 + 25 = 1048501
  // bytes long, 75 under the limit. The extra field "pad" does not spoil the request.
  const std::string pad((1 << 20) - 100, 'y');
  EXPECT_TRUE(d.ask_line(R"({"cmd":"status","pad":")" + pad + "\"}")->get<ipc::Status>());
}

TEST_F(Daemon, LineThatIsNotUtf8ClosesTheConnectionWithoutAnswer) {
  Connection c(socket());
  // The byte 0xFF never occurs in UTF-8. The line is otherwise a complete request, so the encoding
  // is the only reason to reject it.
  ASSERT_TRUE(c.write("{\"cmd\":\"status\",\"x\":\"\xFF\"}\n"));
  EXPECT_TRUE(c.closed_by_peer());
  Connection d(socket());
  EXPECT_TRUE(d.ask({R::Status{}})->get<ipc::Status>());
}

TEST_F(Daemon, RandomBytesNeverStopIt) {
  // The seed is fixed and the standard defines this generator's output exactly, so a failing round
  // can be repeated by its number.
  std::mt19937 random(20240601);
  for (int round = 0; round < 300; ++round) {
    Connection c(socket());
    std::string bytes(random() % 600, '\0');
    // The cast keeps the low 8 bits, so any byte can occur. A line feed among them splits one
    // round into several requests.
    for (char& b : bytes) b = static_cast<char>(random());
    if (round % 3 == 0) bytes = "{\"cmd\":" + bytes;  // reach deeper into the reader
    ASSERT_TRUE(c.write(bytes));
    // Without the end of the stream the daemon could go on waiting for the rest of an unfinished
    // line.
    c.finish_writing();
    // Every line gets an answer or the connection is closed; either way it ends.
    ASSERT_TRUE(c.closed_by_peer()) << "round " << round;
  }
  Connection c(socket());
  EXPECT_TRUE(c.ask({R::Status{}})->get<ipc::Status>());
  EXPECT_TRUE(process_->running());
}

TEST_F(Daemon, ClientLeavingBeforeItsAnswerDoesNotStopIt) {
  for (int i = 0; i < 20; ++i) {
    Connection c(socket());
    // The connection goes out of scope with both answers unread, so the daemon may write to a
    // socket whose other end is closed. On POSIX that raises SIGPIPE, which ends a process that
    // does not suppress or handle it.
    ASSERT_TRUE(c.write("{\"cmd\":\"status\"}\n{\"cmd\":\"status\"}\n"));
  }
  Connection c(socket());
  EXPECT_TRUE(c.ask({R::Status{}})->get<ipc::Status>());
}

TEST_F(Daemon, RestartReloadsTheSettings) {
  {
    Connection c(socket());
    status_of(c.ask({R::SetAllowLan{true}}));
    status_of(c.ask({R::SetWarnThreats{false}}));
    status_of(c.ask({R::SetAlwaysRequire{true}}));
    status_of(c.ask({R::SetAutoConnect{true}}));
    status_of(c.ask({R::SetDisconnectAfter{90}}));
  }
  // The daemon is still running here, so each setting must be in the file by the time its request
  // is answered, not only at shutdown.
  std::ifstream in(settings());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "# VEXO settings, written by the service\nallow_lan=true\nblock_ads=false\n"
            "warn_threats=false\nalways_require=true\nauto_connect=true\ndisconnect_after=90\n");
  process_->send_signal(SIGTERM);
  // The old process must be gone first: a daemon that still answers on the socket makes a second
  // one exit.
  ASSERT_EQ(process_->wait_exit(), 0);
  process_.reset();
  DaemonProcess again(dir_.path(), {"--simulated", "--socket", socket(), "--settings", settings()});
  ASSERT_TRUE(again.wait_listening()) << again.err();
  Connection c(socket());
  const ipc::Status st = status_of(c.ask({R::Status{}}));
  EXPECT_TRUE(st.allow_lan);
  EXPECT_FALSE(st.block_ads);
  EXPECT_FALSE(st.warn_threats);
  EXPECT_TRUE(st.always_require);
  EXPECT_TRUE(st.auto_connect);
  EXPECT_EQ(st.disconnect_after, 90u);
}

TEST(DaemonSettings, CorruptedFileGivesTheDefaultsAndALogLine) {
  Scratch dir;
  const std::string settings = (dir / "settings").string();
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // daemon starts.
  std::ofstream(settings) << "allow_lan=true\n\xFF\xFE\x00garbage\n";
  DaemonProcess d(dir.path(),
                  {"--simulated", "--socket", (dir / "s").string(), "--settings", settings});
  ASSERT_TRUE(d.wait_listening()) << d.err();
  EXPECT_NE(d.err().find("vexo-daemon: settings not read: " + settings + " is not UTF-8 text\n"),
            std::string::npos)
      << d.err();
  Connection c((dir / "s").string());
  const ipc::Status st = status_of(c.ask({R::Status{}}));
  // The valid allow_lan=true ahead of the bad bytes does not count either: the file is taken whole
  // or not at all.
  EXPECT_FALSE(st.allow_lan);
  EXPECT_TRUE(st.warn_threats);
}

}  // namespace
}  // namespace vexo::testing
