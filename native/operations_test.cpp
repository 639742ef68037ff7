// The operations against the real simulated daemon and the HTTPS test service, and the view rules.
#include "native/operations.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "testing/daemon_process.h"
#include "testing/service_fixture.h"
#include "testing/wait.h"

namespace vexo::bridge::ops {
namespace {

using namespace std::chrono_literals;
using fixture::Reply;
using fixture::TestService;
using testing::DaemonProcess;
using testing::Scratch;

// Gives a success a text of its own, so a call that was expected to fail shows up as a plain
// string mismatch and error() is never read from a Result that holds a value.
template <class T>
std::string failure(const Result<T, std::string>& r) {
  return r ? "succeeded" : r.error();
}

// --- Views ---------------------------------------------------------------------------------------

TEST(BridgeViews, StatusSplitsItsPairsAndKeepsAbsentApartFromEmpty) {
  ipc::Status s;
  s.state = TunnelState::error("the tunnel failed");
  s.protocol = Protocol::OpenVPN;
  // The second location has nothing but an id, so the conversion also meets entries whose country
  // and city are absent.
  s.locations = {{"se-sto", "Sweden", "Stockholm", "SE"}, {"x", std::nullopt, std::nullopt, {}}};
  DaemonStatus v = to_view(s);
  EXPECT_EQ(v.state, "error");
  EXPECT_EQ(v.error, "the tunnel failed");
  EXPECT_EQ(v.protocol, "OpenVPN");
  ASSERT_EQ(v.locations.size(), 2u);
  EXPECT_EQ(v.locations[0], (LocationView{"se-sto", "Sweden", "Stockholm", "SE"}));
  // The daemon holds the stopped site and the account as one optional pair each, while the view
  // has two separate fields for each pair. Both halves must be absent together here, and both
  // filled together further down.
  EXPECT_EQ(v.stopped_domain, std::nullopt);
  EXPECT_EQ(v.stopped_at, std::nullopt);
  EXPECT_EQ(v.account_number, std::nullopt);
  EXPECT_EQ(v.paid_until, std::nullopt);
  EXPECT_EQ(v.coming, std::nullopt);

  // The same status object is reused, so leaving the error state must also clear the error text in
  // the new view.
  s.state = TunnelState::reconnecting();
  s.stopped = ipc::StoppedSite{"bad.example", 17};
  s.account = ipc::AccountSummary{"1234123412341234", 99};
  // An empty list is present but has no entries. It must reach the view as an empty list and not
  // as nullopt, which is what the untouched field gave above.
  s.coming = std::vector<ipc::Country>{};
  v = to_view(s);
  EXPECT_EQ(v.state, "reconnecting");
  EXPECT_EQ(v.error, std::nullopt);
  EXPECT_EQ(v.stopped_domain, "bad.example");
  EXPECT_EQ(v.stopped_at, 17u);
  EXPECT_EQ(v.account_number, "1234123412341234");
  EXPECT_EQ(v.paid_until, 99u);
  EXPECT_EQ(v.coming, List<CountryView>{});
  s.coming = std::vector<ipc::Country>{{"BR", "Brazil"}};
  EXPECT_EQ(to_view(s).coming, (List<CountryView>{{"BR", "Brazil"}}));
}

TEST(BridgeViews, AccountInvoiceUpdateAndPlans) {
  // The device limit of 2^40 does not fit in 32 bits. Keeping just its low 32 bits would give 0,
  // so the expected maximum below shows that the conversion clamps.
  ipc::AccountView a{"1234123412341234",
                     5,
                     true,
                     uint64_t{1} << 40,
                     {{"key=", "laptop", "10.64.0.2/32", true}},
                     {{"198.51.100.4", "se-sto", 77}}};
  AccountInfo info = to_view(a);
  EXPECT_EQ(info.max_devices, UINT32_MAX);  // a 64-bit limit saturates instead of wrapping
  EXPECT_EQ(info.devices, (List<DeviceInfo>{{"key=", "laptop", true}}));
  EXPECT_EQ(info.dedicated_ips, (List<DedicatedIpInfo>{{"198.51.100.4", "se-sto", 77}}));

  // The "card" value is not carried over either, because InvoiceView has five fields and none for
  // it.
  EXPECT_EQ(to_view(api::Invoice{"i", "1m", "card", "open", "https://pay", 9}),
            (InvoiceView{"i", "1m", "open", "https://pay", 9}));

  // Without a package the offer has just a link, so installable is false. Adding a package below
  // is the only change needed to turn it true.
  update::UpdateOffer offer{"0.9.0", "notes", {"https://get", std::nullopt}, std::nullopt};
  EXPECT_EQ(to_view(offer), (UpdateView{"0.9.0", "notes", "https://get", false}));
  offer.package = update::Package{"VEXO.zip", std::string(64, 'a'), 1};
  EXPECT_TRUE(to_view(offer).installable);

  // The last member, the add-ons, is absent. The view has no optional for that, so it falls back
  // to 5 base devices, zero prices and an empty server list.
  api::Plans p{"EUR", {{"1m", 1, 500}}, {9900, 100, 7}, {"card"}, std::nullopt};
  PlansView bare = to_view(p);
  EXPECT_EQ(bare.base_devices, 5u);
  // The four amounts are unsigned, so one sum compared with 0 stands in for four separate checks.
  EXPECT_EQ(bare.pack_devices + bare.pack_price_cents + bare.extra_device_price_cents +
                bare.dedicated_ip_price_cents,
            0u);
  EXPECT_TRUE(bare.dedicated_ip_servers.empty());
  EXPECT_EQ(bare.lifetime_left, 7u);
  // Here the add-ons exist but their dedicated IP offer does not. The base of 3 devices replaces
  // the fallback of 5, while the dedicated IP price stays 0.
  p.addons = api::Addons{3, {"devices5", 5, 30, 300}, {30, 150, 4}, std::nullopt};
  PlansView no_ip = to_view(p);
  EXPECT_EQ(no_ip.base_devices, 3u);
  EXPECT_EQ(no_ip.pack_devices, 5u);
  EXPECT_EQ(no_ip.extra_device_price_cents, 150u);
  EXPECT_EQ(no_ip.dedicated_ip_price_cents, 0u);
  p.addons->dedicated_ip = api::DedicatedIpOffer{"dedicated-ip", 30, 800, {"se-sto", "de-fra"}};
  EXPECT_EQ(to_view(p).dedicated_ip_servers, (List<Text>{"se-sto", "de-fra"}));
}

TEST(BridgeOperations, BuiltInDataAndTheAccountNumber) {
  EXPECT_EQ(core_version({}), "0.8.30");
  const List<CountryView> all = countries({});
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all.front(), (CountryView{"RO", "Romania"}));
  EXPECT_EQ(all.back(), (CountryView{"ES", "Spain"}));
  EXPECT_EQ(protocols({}), (List<Text>{"WireGuard", "OpenVPN"}));
  EXPECT_EQ(never_asked({}).size(), 4u);
  EXPECT_EQ(stored_data({}).front(), "your account number");

  // The typed text and the one string expected back, whether that is the formatted number or the
  // error. The last case has 15 digits and a letter, and must be answered with the complaint about
  // the letter, not with the digit count.
  struct Case {
    std::string typed, answer;
  } cases[] = {
      {" VEXO 1234-5678 9012 3456\n", "VEXO 1234 5678 9012 3456"},
      {"123456789012345", "an account number has 16 digits, got 15"},
      {"123456789012345x", "an account number only contains digits"},
  };
  for (const Case& c : cases) {
    auto r = format_account_number(c.typed);
    EXPECT_EQ(r ? *r : r.error(), c.answer) << c.typed;
  }
}

// --- The real daemon
// -------------------------------------------------------------------------------

class WithDaemon : public ::testing::Test {
 protected:
  // The operations take no socket path, so the environment variable is what leads them to this
  // test's daemon. The wait comes last because a request sent before the daemon listens would fail
  // for the wrong reason.
  void SetUp() override {
    const std::string socket = (dir_ / "s").string();
    ::setenv("VEXO_SOCKET", socket.c_str(), 1);
    daemon_.emplace(dir_.path(),
                    std::vector<std::string>{"--simulated", "--socket", socket, "--settings",
                                             (dir_ / "settings").string()});
    ASSERT_TRUE(daemon_->wait_listening()) << daemon_->err();
  }
  // The environment belongs to the whole process, so the variable is removed to keep later tests
  // from inheriting this socket.
  void TearDown() override { ::unsetenv("VEXO_SOCKET"); }

  // The state of the status polled until it is `state`; the last one seen otherwise.
  std::string poll_until(const std::string& state) {
    // Lives outside the lambda so that the last state, or the error text of a failed poll,
    // survives a time-out and appears in the caller's failed comparison.
    std::string seen;
    testing::eventually(
        [&] {
          auto s = daemon_status({});
          seen = s ? s->state : s.error();
          return seen == state;
        },
        5s);
    return seen;
  }

  // Declared before the daemon because members are destroyed in reverse order: the process object
  // goes first, while the directory with its socket and settings still exists.
  Scratch dir_;
  // Optional because the daemon can start only in SetUp, once its paths have been built.
  std::optional<DaemonProcess> daemon_;
};

TEST_F(WithDaemon, StatusConnectUntilConnectedAndDisconnect) {
  auto status = daemon_status({});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->state, "disconnected");
  EXPECT_TRUE(status->simulated);
  EXPECT_EQ(status->version, "0.8.30");
  EXPECT_EQ(status->protocol, "WireGuard");

  // Connecting is asynchronous: the answer already carries "connecting", and the later state has
  // to be polled for.
  auto connecting = daemon_connect("WireGuard");
  ASSERT_TRUE(connecting) << connecting.error();
  EXPECT_EQ(connecting->state, "connecting");
  EXPECT_EQ(poll_until("connected"), "connected");
  EXPECT_NE(daemon_status({})->connected_since, std::nullopt);

  auto disconnecting = daemon_disconnect({});
  ASSERT_TRUE(disconnecting) << disconnecting.error();
  EXPECT_EQ(poll_until("disconnected"), "disconnected");
  // Polling has confirmed the disconnected state, so the second request must be refused, and the
  // refusal names that state.
  EXPECT_EQ(failure(daemon_disconnect({})), "nothing to disconnect (Disconnected)");
}

TEST_F(WithDaemon, SettingsReachTheDaemon) {
  EXPECT_TRUE(daemon_set_allow_lan(true)->allow_lan);
  EXPECT_TRUE(daemon_set_auto_connect(true)->auto_connect);
  // Zero and nullopt are different requests. Setting 60 is stored, nullopt clears the timer, and 0
  // is refused as outside the range instead of being taken as "off".
  EXPECT_EQ(daemon_set_disconnect_after(60)->disconnect_after, 60u);
  EXPECT_EQ(daemon_set_disconnect_after(std::nullopt)->disconnect_after, std::nullopt);
  EXPECT_EQ(failure(daemon_set_disconnect_after(0)), "the timer is 1 minute to 7 days");
  // The settings path also has to bring back refusals: these texts are compared whole, so a prefix
  // added on the way would break the test.
  EXPECT_EQ(failure(daemon_select_location("se-sto")), "no location se-sto");
  EXPECT_EQ(failure(daemon_allow_site("Example.com")), "not a site name");
}

// Each call is otherwise well formed, and one shared text is expected from all of them, so an
// operation that rewords or wraps the daemon's error fails here.
TEST_F(WithDaemon, AccountOperationsPassTheDaemonsRefusalUnchanged) {
  const std::string refusal = "accounts are not available in this build";
  EXPECT_EQ(failure(daemon_sign_in("1234 1234 1234 1234")), refusal);
  EXPECT_EQ(failure(daemon_create_account({})), refusal);
  EXPECT_EQ(failure(daemon_sign_out({})), refusal);
  EXPECT_EQ(failure(daemon_account_info({})), refusal);
  EXPECT_EQ(failure(daemon_remove_device("key")), refusal);
  EXPECT_EQ(failure(daemon_delete_account({})), refusal);
  EXPECT_EQ(failure(daemon_rotate_number({})), refusal);
  EXPECT_EQ(failure(daemon_create_invoice("1m")), refusal);
  EXPECT_EQ(failure(daemon_invoice_status("inv")), refusal);
}

TEST(BridgeOperations, WithoutADaemonTheNotRunningText) {
  // A fresh directory guarantees that the socket path below it exists nowhere, so no daemon
  // running on the machine can answer by accident.
  Scratch dir;
  ::setenv("VEXO_SOCKET", (dir / "nobody").c_str(), 1);
  EXPECT_EQ(failure(daemon_status({})), "the VEXO service is not running");
  EXPECT_EQ(failure(daemon_install_update({})), "the VEXO service is not running");
  EXPECT_EQ(failure(daemon_account_info({})), "the VEXO service is not running");
  ::unsetenv("VEXO_SOCKET");
}

// With no daemon behind the socket, the error shows how far a call got. "unknown protocol" proves
// that the name was checked before any connection was tried.
TEST(BridgeOperations, ConnectRefusesANameThatIsNoProtocolWithoutAConnection) {
  Scratch dir;
  ::setenv("VEXO_SOCKET", (dir / "nobody").c_str(), 1);
  EXPECT_EQ(failure(daemon_connect("wg")), "unknown protocol wg");
  // The name is not trimmed: its leading space makes it unknown and is echoed, hence the two
  // spaces in the expected text.
  EXPECT_EQ(failure(daemon_connect(" wireguard")), "unknown protocol  wireguard");
  // A protocol's name gets as far as the (missing) daemon.
  EXPECT_EQ(failure(daemon_connect("OPENVPN")), "the VEXO service is not running");
  ::unsetenv("VEXO_SOCKET");
}

// --- The HTTPS test service
// --------------------------------------------------------------------------

const char kPlans[] =
    R"({"currency":"EUR","plans":[{"id":"1m","months":1,"price_cents":500},)"
    R"({"id":"12m","months":12,"price_cents":4800}],)"
    R"("lifetime":{"price_cents":9900,"cap":100,"left":12},"methods":["card","btc"],)"
    R"("addons":{"base_devices":5,"pack":{"id":"devices5","devices":5,"days":30,"price_cents":300},)"
    R"("extra_device":{"days":30,"price_cents":150,"max_per_payment":4},)"
    R"("dedicated_ip":{"id":"dedicated-ip","days":30,"price_cents":800,"servers":["se-sto"]}}})";

TEST(BridgeService, PlansFromTheService) {
  TestService service;
  service.on("GET", "/v1/plans", Reply::json(kPlans));
  auto view = plans_from(api::Client(service.base(), service.pin()));
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->currency, "EUR");
  EXPECT_EQ(view->plans, (List<PlanView>{{"1m", 1, 500}, {"12m", 12, 4800}}));
  EXPECT_EQ(view->lifetime_price_cents, 9900u);
  EXPECT_EQ(view->methods, (List<Text>{"card", "btc"}));
  EXPECT_EQ(view->pack_price_cents, 300u);
  EXPECT_EQ(view->dedicated_ip_servers, (List<Text>{"se-sto"}));
  // The price list is fetched without an account, so the request must carry no Authorization
  // header.
  EXPECT_EQ(service.last_request()->header("Authorization"), std::nullopt);

  // When the service refuses with a JSON error body, its own sentence is what the caller gets, not
  // the status code 503.
  service.on("GET", "/v1/plans", Reply::json(R"({"error":"prices are being updated"})", 503));
  EXPECT_EQ(failure(plans_from(api::Client(service.base(), service.pin()))),
            "prices are being updated");
  // The reply is still the 503 from above, yet the error is about the certificate: a pin that does
  // not match ends the exchange before the body counts.
  EXPECT_EQ(failure(plans_from(api::Client(service.base(), std::string(64, '0')))),
            "the VEXO service could not be reached (not the VEXO service's certificate)");
}

// Builds the release JSON that the tests sign. The first part leaves the outer object open so that
// the packages section can be appended, and the return closes it. With `package` false the release
// has a download link but nothing installable.
std::string manifest(const std::string& version, bool package) {
  const std::string sum(64, 'a');
  std::string m = R"({"version":")" + version +
                  R"(","notes":"fixes","downloads":{"macos":{"url":"https://vexo.example/get"}})";
  if (package) {
    m += R"(,"packages":{"macos":{"file":"VEXO.zip","sha256":")" + sum + R"(","size":12}})";
  }
  return m + "}";
}

TEST(BridgeService, CheckUpdateOffersOnlyNewerSignedReleases) {
  TestService service;
  const api::Client client(service.base(), service.pin());
  service.on("GET", "/v1/updates",
             Reply::json(fixture::signed_release_body(manifest("0.9.0", true))));
  auto offered = check_update_from(client);
  ASSERT_TRUE(offered) << offered.error();
  EXPECT_EQ(*offered, (UpdateView{"0.9.0", "fixes", "https://vexo.example/get", true}));

  // The offered version equals the running one, 0.8.30, so a correctly signed release still gives
  // no offer.
  service.on("GET", "/v1/updates",
             Reply::json(fixture::signed_release_body(manifest("0.8.30", false))));
  auto same = check_update_from(client);
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(*same, std::nullopt);

  // A 404 means that no release is published and counts as a success without an offer, unlike the
  // 503 of the price list, which is an error.
  service.on("GET", "/v1/updates", Reply::json(R"({"error":"none"})", 404));
  EXPECT_EQ(check_update_from(client).value(), std::nullopt);

  // The version is changed after signing, with five characters for five, so only the signature can
  // give it away. As 9.9.9 is newer than 0.8.30, the release would otherwise be offered.
  std::string forged = fixture::signed_release_body(manifest("0.9.0", false));
  forged.replace(forged.find("0.9.0"), 5, "9.9.9");
  service.on("GET", "/v1/updates", Reply::json(forged));
  EXPECT_EQ(failure(check_update_from(client)),
            "the VEXO service could not be reached (the release list is not signed by VEXO)");
}

TEST(BridgeService, WhoAmIFromThePlainService) {
  TestService service(fixture::Options{fixture::Options::Transport::Plain, std::nullopt});
  service.on("GET", "/whoami", Reply::json(R"({"ip":"203.0.113.7","country":"Sweden"})"));
  auto who = whoami_at(service.url("/whoami"));
  ASSERT_TRUE(who) << who.error();
  // The reply has no country code, and the view must keep it absent instead of making it an empty
  // text.
  EXPECT_EQ(*who, (WhoAmIView{"203.0.113.7", "Sweden", std::nullopt}));
  service.on("GET", "/whoami", Reply::json("no json"));
  EXPECT_FALSE(whoami_at(service.url("/whoami")));
  // The address is refused for its scheme, so the text is about the URL and not about a failed
  // connection.
  EXPECT_EQ(failure(whoami_at("https://127.0.0.1:1/whoami")), "only http:// URLs");
}

}  // namespace
}  // namespace vexo::bridge::ops
