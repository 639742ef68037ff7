// The daemon and account clients over the real library and a scripted daemon: the error kinds
// by text, the views built from the status, and the account operations' conversions.
#include <gtest/gtest.h>

#include "testing/qt_loop.h"
#include "ui/bridge/native_clients.h"
#include "ui/bridge/native_lib.h"
#include "ui/bridge/scripted_daemon.h"
#include "ui/testing/fakes.h"

namespace vexo::ui {
namespace {

using testing::ScriptedDaemon;
using vexo::testing::spinUntil;

// Hands the tests one library entry, built on the first call and then shared. It is heap-allocated
// and never deleted, so `init` runs once per process and the returned reference stays valid for
// every client.
bridge::NativeLibApi& api() {
  static bridge::NativeLib* lib = [] {
    // The Qt application has to exist first, because the answer to `init` arrives through the
    // event loop that `spinUntil` drives below.
    vexo::testing::qtApp();
    auto* l = new bridge::NativeLib;
    auto wire = bridge::NativeLibWire::open(VEXO_NATIVE_LIB);
    EXPECT_TRUE(wire.ok());
    bool done = false;
    l->init(*wire, [&](auto) { done = true; });
    EXPECT_TRUE(spinUntil([&] { return done; }));
    return l;
  }();
  return lib->api();
}

// Turns a callback operation into a return value: it passes `call` a callback that fills `out`,
// then spins the event loop until `out` is set. `T` appears in no parameter type that could be
// deduced, so callers name it, as in `await<Account>`.
template <class T, class Call>
Outcome<T> await(Call call) {
  std::optional<Outcome<T>> out;
  call([&](Outcome<T> r) { out.emplace(std::move(r)); });
  EXPECT_TRUE(spinUntil([&] { return out.has_value(); }, 10000));
  return std::move(*out);
}

// Members are constructed in declaration order, so `services` has to stay above `account`, which
// keeps a reference to it. Both clients talk through the same `api()`.
struct Clients {
  NativeDaemonClient daemon{api()};
  testing::FakeServiceManager services;
  DaemonAccountClient account{api(), services};
};

TEST(NativeClients, AStoppedServiceIsServiceDownForTheTunnelAndServiceNeededForTheAccount) {
  ::setenv("VEXO_SOCKET", "/nonexistent/vexo.sock", 1);
  Clients c;
  // Nothing listens at the socket path set above, so the same connection failure reaches both
  // clients. The tunnel client reports it as ServiceDown, while the account client below asks for
  // the service.
  auto status = await<TunnelView>([&](auto d) { c.daemon.status(d); });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().kind, ErrorKind::ServiceDown);
  auto signIn = await<Account>([&](auto d) { c.account.signIn("VEXO 1234 5678 9012 3456", d); });
  ASSERT_FALSE(signIn.ok());
  EXPECT_EQ(signIn.error().kind, ErrorKind::ServiceNeeded);
  // The error carries an action to run, not just a kind; DaemonAccountClient holds `services` for
  // this purpose.
  EXPECT_TRUE(signIn.error().install);
  // Signing out never fails.
  EXPECT_TRUE(await<void>([&](auto d) { c.account.signOut(d); }).ok());
  ::unsetenv("VEXO_SOCKET");
}

TEST(NativeClients, FailureTextsPickTheKind) {
  // One daemon text with the kind each client must make of it. An "unknown variant" text means an
  // outdated service to the account client, yet the tunnel client reports it as an ordinary
  // refusal.
  struct Case {
    const char* text;
    ErrorKind daemon, account;
  };
  for (const Case& k :
       {Case{"unknown variant `rotate_number`", ErrorKind::DaemonRefused, ErrorKind::ServiceNeeded},
        Case{"the account number is wrong", ErrorKind::DaemonRefused, ErrorKind::AccountRefused}}) {
    SCOPED_TRACE(k.text);
    // The script ignores the request and gives the same error each time, so the three operations
    // below differ only in how the clients read the text.
    ScriptedDaemon daemon([&](const ipc::Request&) { return ScriptedDaemon::errorLine(k.text); });
    Clients c;
    auto view = await<TunnelView>([&](auto d) { c.daemon.connect("WireGuard", d); });
    ASSERT_FALSE(view.ok());
    EXPECT_EQ(view.error().kind, k.daemon);
    // A search rather than an equality check, so the message may hold words around the daemon's
    // own text.
    EXPECT_NE(view.error().message.find(k.text), std::string::npos) << view.error().message;
    auto rotated = await<Account>([&](auto d) { c.account.rotateNumber(Account{}, d); });
    ASSERT_FALSE(rotated.ok());
    EXPECT_EQ(rotated.error().kind, k.account);
    auto ips = await<std::vector<DedicatedIp>>([&](auto d) { c.account.dedicatedIps(d); });
    EXPECT_EQ(ips.error().kind, k.account);
  }
}

TEST(NativeClients, SignInNeedsAnAccountNumberInTheStatus) {
  ipc::Status status;
  // `status` is captured by reference and read at each answer, so changing the variable later
  // changes what this same daemon reports.
  ScriptedDaemon daemon([&](const ipc::Request&) { return ScriptedDaemon::statusLine(status); });
  Clients c;
  // The daemon answers without an error, but its status names no account. That must count as a
  // refusal, with a message made on the UI side since the daemon sent none.
  auto none = await<Account>([&](auto d) { c.account.signIn("VEXO 1234 5678 9012 3456", d); });
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind, ErrorKind::AccountRefused);
  EXPECT_EQ(none.error().message, "The service did not sign in");

  // From here the status has an account, so the same kind of answer is a success. UINT64_MAX is
  // beyond a signed 64-bit time and exercises the upper clamp.
  status.account = ipc::AccountSummary{"VEXO 1234 5678 9012 3456", UINT64_MAX};
  auto signedIn = await<Account>([&](auto d) { c.account.createAccountNumber(d); });
  ASSERT_TRUE(signedIn.ok());
  EXPECT_EQ(signedIn->number, "VEXO 1234 5678 9012 3456");
  EXPECT_EQ(signedIn->paidUntil, kLatestTime);  // clamped to what a date can hold
  EXPECT_FALSE(signedIn->test);
}

TEST(NativeClients, DisconnectAfterSendsWholeMinutes) {
  ipc::Status status;
  ScriptedDaemon daemon([&](const ipc::Request&) { return ScriptedDaemon::statusLine(status); });
  Clients c;
  ASSERT_TRUE(await<TunnelView>([&](auto d) {
                // 90 * 60 + 59 is 5459 seconds. Division by 60 gives 90 with 59 left over, so the
                // request must say 90; rounding to the nearest minute would give 91.
                c.daemon.setDisconnectAfter(std::chrono::seconds(90 * 60 + 59), d);
              }).ok());
  ASSERT_TRUE(
      await<TunnelView>([&](auto d) { c.daemon.setDisconnectAfter(std::nullopt, d); }).ok());
  // Each `await` finishes before the next call starts, so the first line belongs to the timed
  // request and the second to the one with nullopt.
  const auto lines = daemon.received();
  ASSERT_EQ(lines.size(), 2u);
  auto first = ipc::decode<ipc::Request>(lines[0]);
  auto second = ipc::decode<ipc::Request>(lines[1]);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->get<ipc::Request::SetDisconnectAfter>()->minutes, 90u);
  // Tests that the optional is empty: turning the timer off is sent as no value, which is distinct
  // from a value of 0.
  EXPECT_FALSE(second->get<ipc::Request::SetDisconnectAfter>()->minutes);
}

TEST(TunnelViewOf, CarriesTheStatusFieldByField) {
  bridge::DaemonStatus s;
  s.state = "connected";
  s.version = "";
  // 2^63 is one more than the largest signed 64-bit integer, so a plain conversion would turn
  // negative; the view must hold kLatestTime instead. The `stopped_at` value below fits and passes
  // through unchanged.
  s.connected_since = uint64_t{1} << 63;
  s.stopped_at = 1'700'000'000;
  s.disconnect_after = 45;
  s.locations = {{"se-1", "Sweden", std::nullopt, "SE"}};
  s.location = "se-1";
  TunnelView v = tunnelViewOf(s);
  EXPECT_EQ(v.state, "connected");
  EXPECT_FALSE(v.serviceVersion);
  EXPECT_EQ(v.connectedSince, kLatestTime);
  EXPECT_EQ(v.stoppedAt, 1'700'000'000);
  EXPECT_EQ(v.disconnectAfter, std::chrono::minutes(45));
  EXPECT_FALSE(v.countries);  // absent stays absent
  ASSERT_EQ(v.locations.size(), 1u);
  EXPECT_EQ(v.locations[0].countryCode, "SE");
  s.version = "0.8.30";
  // `coming` was left unset for the first conversion. An engaged optional with an empty list is a
  // different state, and the second conversion must keep the two apart.
  s.coming = std::vector<bridge::CountryView>{};
  v = tunnelViewOf(s);
  EXPECT_EQ(v.serviceVersion, "0.8.30");
  ASSERT_TRUE(v.countries);
  EXPECT_TRUE(v.countries->empty());  // empty stays empty
}

TEST(PlanListOf, DropsTheCurrencyAndKeepsTheOrder) {
  bridge::PlansView p;
  p.currency = "EUR";
  p.plans = {{"1m", 1, 399}, {"12m", 12, 2999}};
  p.methods = {"card"};
  p.dedicated_ip_price_cents = 500;
  p.dedicated_ip_servers = {"de"};
  // UINT32_MAX is 4294967295, which does not fit the int of the view, so the expected cap is
  // INT_MAX, 2147483647.
  p.lifetime_cap = UINT32_MAX;
  const PlanList list = planListOf(p);
  ASSERT_EQ(list.options.size(), 2u);
  EXPECT_EQ(list.options[1], (PlanOption{"12m", 12, 2999}));
  EXPECT_TRUE(list.payable());
  EXPECT_TRUE(list.sellsDedicatedIp());
  EXPECT_EQ(list.lifetimeCap, INT_MAX);
}

// No scripted daemon is set up: the client is expected to give PaymentsUnavailable for this
// operation whatever account and invoice it gets, here two default-made ones.
TEST(NativeClients, PaymentsInTheAppAreNotOffered) {
  Clients c;
  auto r = await<Account>([&](auto d) { c.account.completeTestPayment(Account{}, Invoice{}, d); });
  EXPECT_EQ(r.error().kind, ErrorKind::PaymentsUnavailable);
}

}  // namespace
}  // namespace vexo::ui
