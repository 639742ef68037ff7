// The service's use of the account store: the account commands, the driver's server files after
// each change, the refresh and server-list threads on a fake clock, and the paid-time check of a
// connect. The store talks to the fake account service over real TLS on loopback.
#include <gtest/gtest.h>

#include <memory>

#include "daemon/account/account.h"
#include "daemon/account/account_test_support.h"
#include "daemon/service/service.h"
#include "daemon/testing/account_fake_service.h"
#include "daemon/testing/test_driver.h"
#include "testing/fake_clock.h"
#include "testing/wait.h"

namespace vexo::account::testing {
namespace {

using Kind = TunnelState::Kind;
using R = ipc::Request;
using Paths = std::vector<std::filesystem::path>;
using vexo::testing::eventually;

const std::string kDigits = "1234567890123456";
const std::string kDisplay = "VEXO 1234 5678 9012 3456";
const std::string kServerKey = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";
constexpr uint64_t kPaidUntil = vexo::testing::FakeClock::kStart + 86400;

std::string list_json(const std::string& id) {
  return R"({"servers":[{"id":")" + id +
         R"(","country":"Sweden","country_code":"SE","city":"Stockholm","host":"185.0.0.1",)"
         R"("port":51820,"public_key":")" +
         kServerKey + R"(","dns":"10.64.0.1"}],"coming":[{"code":"NO","name":"Norway"}]})";
}

class AccountService : public ::testing::Test {
 protected:
  AccountService() {
    service_.add_account(kDigits, kPaidUntil);
    service_.set_servers(list_json("se-sto-1"));
    service::Options options;
    options.clock = clock_;
    options.start_health = false;
    svc_.emplace(service::Service::create(driver_, options));
    store_ = Account::open(dir_.path() / "state", service_.client());
    svc_->with_account(store_);
  }

  ipc::Response send(R::Command command) { return svc_->handle(ipc::Request{std::move(command)}); }
  std::string error_of(R::Command command) {
    auto answer = send(std::move(command));
    const auto* e = answer.get<ipc::Response::Error>();
    return e ? e->message : "(no error: " + std::string(answer.name()) + ")";
  }
  /// The server files the driver was last given, or none when it was given nothing yet.
  std::optional<Paths> last_loaded() {
    std::lock_guard lock(driver_->m);
    if (driver_->loaded.empty()) return std::nullopt;
    return driver_->loaded.back();
  }
  size_t loads() {
    std::lock_guard lock(driver_->m);
    return driver_->loaded.size();
  }
  void sign_in_and_connect() {
    ASSERT_TRUE(send(R::SignIn{kDisplay}).get<ipc::Status>());
    ASSERT_TRUE(send(R::Connect{}).get<ipc::Status>());
    ASSERT_TRUE(eventually([&] { return svc_->state().is(Kind::Connected); }));
  }
  std::filesystem::path conf(const std::string& id) const {
    return dir_.path() / "state" / "servers" / (id + ".conf");
  }

  TempDir dir_;
  FakeAccountService service_;
  std::shared_ptr<vexo::testing::TestDriver> driver_ =
      std::make_shared<vexo::testing::TestDriver>();
  std::shared_ptr<vexo::testing::FakeClock> clock_ = std::make_shared<vexo::testing::FakeClock>();
  std::optional<service::Service> svc_;
  std::shared_ptr<Account> store_;
};

TEST_F(AccountService, SignInReloadsTheServersAndShowsTheAccount) {
  EXPECT_EQ(last_loaded(), Paths{});  // bound while signed out: no files
  auto answer = send(R::SignIn{kDisplay});
  const auto* status = answer.get<ipc::Status>();
  ASSERT_TRUE(status) << error_of(R::Status{});
  EXPECT_EQ(status->account, (ipc::AccountSummary{kDisplay, kPaidUntil}));
  EXPECT_EQ(status->coming, (std::vector<ipc::Country>{{"NO", "Norway"}}));
  EXPECT_EQ(last_loaded(), Paths{conf("se-sto-1")});

  EXPECT_EQ(error_of(R::SignIn{"1234"}), "an account number has 16 digits, got 4");
  ASSERT_TRUE(send(R::SignOut{}).get<ipc::Status>());
  EXPECT_EQ(last_loaded(), Paths{});
  EXPECT_EQ(svc_->status().account, std::nullopt);
}

TEST_F(AccountService, RemovingThisDeviceDisconnectsAndSignsOut) {
  sign_in_and_connect();
  auto keys = store_->keys();
  ASSERT_TRUE(keys);
  ASSERT_TRUE(send(R::RemoveDevice{keys->public_key}).get<ipc::Status>());
  EXPECT_TRUE(eventually([&] { return svc_->state().is(Kind::Disconnected); }));
  EXPECT_EQ(driver_->tear_downs, 1);
  EXPECT_EQ(store_->session(), std::nullopt);
  EXPECT_EQ(last_loaded(), Paths{});
  EXPECT_TRUE(service_.account(kDigits)->devices.empty());
}

TEST_F(AccountService, RefreshThatFindsThisDeviceGoneDisconnects) {
  sign_in_and_connect();
  service_.edit(kDigits, [](FakeAccountService::Account& a) { a.devices.clear(); });
  ASSERT_TRUE(clock_->wait_for_sleeps(2));  // the refresh and server-list threads
  ASSERT_TRUE(clock_->step());              // the first refresh, 5 s after binding
  EXPECT_TRUE(eventually([&] { return svc_->state().is(Kind::Disconnected); }));
  EXPECT_TRUE(eventually([&] { return last_loaded() == Paths{}; }));
  EXPECT_EQ(store_->session(), std::nullopt);
  EXPECT_EQ(driver_->tear_downs, 1);
}

TEST_F(AccountService, ServerListThreadRefreshesOnAChangedList) {
  ASSERT_TRUE(send(R::SignIn{kDisplay}).get<ipc::Status>());
  ASSERT_TRUE(clock_->wait_for_sleeps(2));
  ASSERT_TRUE(clock_->step());              // 5 s: the first refresh, list unchanged
  ASSERT_TRUE(clock_->wait_for_sleeps(3));  // the refresh thread waits an hour now
  EXPECT_EQ(last_loaded(), Paths{conf("se-sto-1")});
  service_.set_servers(list_json("de-fra-2"));
  ASSERT_TRUE(clock_->step());  // 300 s: the list check sees the change and refreshes
  EXPECT_TRUE(eventually([&] { return last_loaded() == Paths{conf("de-fra-2")}; }));
  EXPECT_FALSE(std::filesystem::exists(conf("se-sto-1")));
}

TEST_F(AccountService, RunOutTimeIsRefreshedOnceBeforeARefusal) {
  ASSERT_TRUE(send(R::SignIn{kDisplay}).get<ipc::Status>());
  service_.edit(kDigits, [](FakeAccountService::Account& a) {
    a.paid_until = vexo::testing::FakeClock::kStart;  // not later than now
  });
  ASSERT_TRUE(store_->refresh());
  const size_t from = service_.requests().size();
  EXPECT_EQ(error_of(R::Connect{}), "your VEXO time has run out. Add time to connect");
  auto calls = service_.calls();
  EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(from), calls.end()),
            (std::vector<std::string>{"GET /v1/account", "GET /v1/servers"}));
  EXPECT_TRUE(svc_->state().is(Kind::Disconnected));
  // Time bought meanwhile: the refresh finds it and the connect goes ahead.
  service_.edit(kDigits, [](FakeAccountService::Account& a) { a.paid_until = kPaidUntil; });
  ASSERT_TRUE(send(R::Connect{}).get<ipc::Status>());
  EXPECT_TRUE(eventually([&] { return svc_->state().is(Kind::Connected); }));
  EXPECT_EQ(store_->session()->paid_until, kPaidUntil);
}

TEST_F(AccountService, RotationAnswersTheNewNumberEvenWhenAnotherSignInCameFirst) {
  ASSERT_TRUE(send(R::SignIn{kDisplay}).get<ipc::Status>());
  service_.set_rotated_number("5555000011112222");
  auto rotated = send(R::RotateNumber{});
  const auto* view = rotated.get<ipc::AccountView>();
  ASSERT_TRUE(view) << error_of(R::Status{});
  EXPECT_EQ(view->number, "VEXO 5555 0000 1111 2222");

  // This time another sign-in is stored while the rotation is on its way: it keeps the device,
  // and the rotated account's new number still reaches the user.
  service_.set_rotated_number("7777000011112222");
  const Session other{"VEXO 2222 3333 4444 5555", "token-other", "10.64.0.9", kPaidUntil};
  service_.before("POST", "/v1/account/rotate", [&] { EXPECT_TRUE(store_->save(other)); });
  EXPECT_EQ(error_of(R::RotateNumber{}),
            "the new account number is VEXO 7777 0000 1111 2222; another sign-in came first, so "
            "this device did not keep it");
  EXPECT_EQ(store_->session(), other);
}

}  // namespace
}  // namespace vexo::account::testing
