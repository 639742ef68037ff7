// The fixture of the account operations' tests: a private state folder, the fake account service
// over real TLS on loopback, and the store opened on both.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "daemon/account/account.h"
#include "daemon/account/account_test_support.h"
#include "daemon/testing/account_fake_service.h"

namespace vexo::account::testing {

inline const std::string kDigits = "1234567890123456";
inline const std::string kDisplay = "VEXO 1234 5678 9012 3456";
inline const std::string kServerKey1 = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";
inline const std::string kServerKey2 = "HIgo9xNzJMWLKASShiTqIybxZ0U3wGLiUeJ1PKf8ykw=";

/// One server of the list as JSON; `extra` is appended inside the object.
inline std::string server_json(const std::string& id, const std::string& host,
                               const std::string& key = kServerKey1,
                               const std::string& extra = "") {
  return "{\"id\":\"" + id + "\",\"country\":\"Sweden\",\"country_code\":\"SE\",\"city\":" +
         "\"Stockholm\",\"host\":\"" + host + "\",\"port\":51820,\"public_key\":\"" + key +
         "\",\"dns\":\"10.64.0.1\"" + extra + "}";
}

inline std::string list_json(const std::string& servers, const std::string& coming = "") {
  return "{\"servers\":[" + servers + "],\"coming\":[" + coming + "]}";
}

class AccountFlow : public ::testing::Test {
 protected:
  AccountFlow() {
    service_.add_account(kDigits, 1700000000);
    service_.set_servers(
        list_json(server_json("se-sto-1", "185.0.0.1"), R"({"code":"NO","name":"Norway"})"));
    account_ = open();
  }

  std::filesystem::path state() const { return dir_.path() / "state"; }
  std::shared_ptr<Account> open() const { return Account::open(state(), service_.client()); }

  /// Signs in with the standard account; fails the test when that fails.
  Session signed_in() {
    auto session = account_->sign_in(kDisplay);
    EXPECT_TRUE(session) << (session ? "" : session.error());
    return session ? *session : Session{};
  }

  /// The public key of this device as the store has it.
  std::string public_key() {
    auto keys = account_->keys();
    return keys ? keys->public_key : std::string();
  }

  size_t request_count() const { return service_.requests().size(); }
  /// The calls made since `from` requests had been received.
  std::vector<std::string> calls_since(size_t from) const {
    auto all = service_.calls();
    return std::vector<std::string>(all.begin() + static_cast<long>(from), all.end());
  }

  TempDir dir_;
  FakeAccountService service_;
  std::shared_ptr<Account> account_;
};

}  // namespace vexo::account::testing
