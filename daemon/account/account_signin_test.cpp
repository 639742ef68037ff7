// Signing in, account creation, device registration, signing out, deletion, device removal and the
// account view, against the fake account service over real TLS.
#include <gtest/gtest.h>

#include <functional>

#include "daemon/account/account_flow.h"

namespace vexo::account::testing {
namespace {

// The exact bytes of one server file, with {key} standing where the device's private key goes,
// since that is known only at run time. The optional DNS comment lines are absent because this
// server sets none of them.
const std::string kConf =
    "# VEXO se-sto-1 (Stockholm), made by the VEXO service from the account's server list.\n"
    "# Country = Sweden\n"
    "# Country code = SE\n"
    "# City = Stockholm\n"
    "[Interface]\n"
    "PrivateKey = {key}\n"
    "Address = 10.64.0.7/32\n"
    "DNS = 10.64.0.1\n"
    "\n"
    "[Peer]\n"
    "PublicKey = " +
    kServerKey1 +
    "\n"
    "Endpoint = 185.0.0.1:51820\n"
    "AllowedIPs = 0.0.0.0/0\n"
    "PersistentKeepalive = 25\n";

std::string with_key(std::string text, const std::string& key) {
  // text is a copy, so kConf stays reusable. The 5 is the length of {key}; if the marker were
  // missing, find would return npos and replace would throw.
  return text.replace(text.find("{key}"), 5, key);
}

using AccountSignIn = AccountFlow;

TEST_F(AccountSignIn, RegistersTheDeviceAndWritesEveryFile) {
  auto session = account_->sign_in(kDisplay);
  ASSERT_TRUE(session) << session.error();
  // The order matters: the token authorises the registration, the registration yields the device
  // address, and that address is needed for each server file.
  EXPECT_EQ(service_.calls(),
            (std::vector<std::string>{"POST /v1/token", "POST /v1/devices", "GET /v1/servers"}));
  const auto requests = service_.requests();
  EXPECT_EQ(requests[0].body, R"({"number":"VEXO 1234 5678 9012 3456"})");
  auto keys = account_->keys();
  ASSERT_TRUE(keys);
  EXPECT_EQ(requests[1].body, R"({"name":"Mac","public_key":")" + keys->public_key + "\"}");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + session->token);
  // The server list is fetched without a token, which is why write_servers takes only the key and
  // the address.
  EXPECT_EQ(requests[2].header("Authorization"), std::nullopt);

  EXPECT_EQ(*session, (Session{kDisplay, session->token, "10.64.0.7", 1700000000}));
  EXPECT_EQ(account_->session(), *session);
  // The address is stored bare here; the /32 appears only in the server files. A change to these
  // line names or to their order changes what an already stored account file must look like.
  EXPECT_EQ(read_file(state() / "account"), "number=" + kDisplay + "\ntoken=" + session->token +
                                                "\npaid_until=1700000000\naddress=10.64.0.7\n");
  EXPECT_EQ(read_file(state() / "device.key"), keys->private_key);
  EXPECT_EQ(read_file(state() / "coming.json"), "[{\"code\":\"NO\",\"name\":\"Norway\"}]\n");
  EXPECT_EQ(read_file(state() / "servers" / "se-sto-1.conf"), with_key(kConf, keys->private_key));
  // An exact set rather than a search for known names, so a leftover temporary file would fail the
  // test too.
  EXPECT_EQ(tree(state()), (std::set<std::string>{"account", "coming.json", "device.key", "servers",
                                                  "servers/se-sto-1.conf"}));
  for (const char* file : {"account", "coming.json", "device.key", "servers/se-sto-1.conf"}) {
    EXPECT_EQ(mode_of(state() / file), 0600) << file;
  }
  EXPECT_EQ(mode_of(state()), 0700);
  EXPECT_EQ(mode_of(state() / "servers"), 0700);
  EXPECT_EQ(account_->configs(),
            std::vector<std::filesystem::path>{state() / "servers" / "se-sto-1.conf"});
  EXPECT_EQ(account_->coming(), (std::vector<ipc::Country>{{"NO", "Norway"}}));
  // A newly opened store has only the files to go by, so this proves that the session survives a
  // restart, not just that it is held in memory.
  EXPECT_EQ(open()->session(), *session);
}

TEST_F(AccountSignIn, AMistypedNumberChangesNothing) {
  const auto before = signed_in();
  const size_t from = request_count();
  // Eight digits are refused while the number is being parsed. That has to come before the step
  // that leaves the current account, or a typing slip would cost the device its registration.
  auto again = account_->sign_in("1234 5678");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "an account number has 16 digits, got 8");
  EXPECT_TRUE(calls_since(from).empty());  // the device keeps its place
  EXPECT_EQ(account_->session(), before);
  EXPECT_EQ(service_.account(kDigits)->devices.size(), 1u);
}

TEST_F(AccountSignIn, AnotherAccountFirstLeavesTheCurrentOne) {
  const auto first = signed_in();
  const auto key = public_key();
  service_.add_account("2222333344445555", 1800000000);
  const size_t from = request_count();
  // Lower case and dashes are accepted on input, and the stored number below is the normal form
  // with upper case and spaces.
  auto second = account_->sign_in("vexo-2222-3333-4444-5555");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(calls_since(from),
            (std::vector<std::string>{"DELETE /v1/devices/" + api::encode_key(key),
                                      "POST /v1/token", "POST /v1/devices", "GET /v1/servers"}));
  // The removal must carry the first account's token, as the second account has none yet and could
  // not remove a device that is not its own.
  EXPECT_EQ(service_.requests()[from].header("Authorization"), "Bearer " + first.token);
  EXPECT_TRUE(service_.account(kDigits)->devices.empty());
  EXPECT_EQ(second->number, "VEXO 2222 3333 4444 5555");
  EXPECT_EQ(second->paid_until, 1800000000u);
  EXPECT_EQ(account_->session(), *second);
}

TEST_F(AccountSignIn, RefusedSignInKeepsThePreviousSession) {
  const auto first = signed_in();
  auto refused = account_->sign_in("9999 9999 9999 9999");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no such account");
  // The stored session is replaced only after the new sign-in has succeeded, so a refusal leaves
  // both the copy in memory and the one on disk as they were.
  EXPECT_EQ(account_->session(), first);
  EXPECT_EQ(open()->session(), first);
}

TEST_F(AccountSignIn, CreateStoresTheNumberAsSent) {
  auto created = account_->create();
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(service_.calls(),
            (std::vector<std::string>{"POST /v1/accounts", "POST /v1/devices", "GET /v1/servers"}));
  EXPECT_EQ(service_.requests()[0].body, "");
  // Unlike sign_in, which stores the 24-character display form, create keeps the 16 digits just as
  // the service sent them.
  EXPECT_EQ(created->number.size(), 16u);
  EXPECT_TRUE(created->number.starts_with("90000000000000"));
  EXPECT_EQ(created->paid_until, 1000u);
  EXPECT_EQ(open()->session(), *created);
}

TEST_F(AccountSignIn, CreateWithoutANumberStoresNothing) {
  service_.set_create_sends_number(false);
  auto created = account_->create();
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "the account service sent no number");
  // The flow stops after the first request. Without a number there is nothing to put in the
  // account file, so no device is registered and no list is fetched.
  EXPECT_EQ(service_.calls(), std::vector<std::string>{"POST /v1/accounts"});
  EXPECT_EQ(account_->session(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(state() / "account"));
}

TEST_F(AccountSignIn, KeyOfAnotherAccountIsReplacedAndRegisteredOnce) {
  const auto old_key = public_key();
  service_.add_account("2222333344445555", 1);
  // The device's present key is planted in a different account, which makes the service refuse its
  // first registration under kDigits.
  service_.edit("2222333344445555", [&](FakeAccountService::Account& a) {
    a.devices.push_back({old_key, "Mac", "10.64.9.9"});
  });
  auto session = account_->sign_in(kDisplay);
  ASSERT_TRUE(session) << session.error();
  const auto new_key = public_key();
  EXPECT_NE(new_key, old_key);
  // The refused registration is followed by a new key and a second attempt with the same token,
  // hence two device requests but a single token request.
  EXPECT_EQ(service_.calls(), (std::vector<std::string>{"POST /v1/token", "POST /v1/devices",
                                                        "POST /v1/devices", "GET /v1/servers"}));
  EXPECT_EQ(service_.account(kDigits)->devices.at(0).public_key, new_key);
  auto keys = account_->keys();
  ASSERT_TRUE(keys);
  // The server file has to hold the replacement's private key; one written with the old key would
  // not match the public key now registered.
  EXPECT_EQ(read_file(state() / "servers" / "se-sto-1.conf"), with_key(kConf, keys->private_key));
}

TEST_F(AccountSignIn, OtherRegistrationRefusalsKeepTheKey) {
  struct Case {
    uint16_t status;
    const char* message;
  };
  // A key is replaced only for status 409 together with the exact words "another account". Each
  // case misses one condition: the first lacks the words, the second has them in capitals, and the
  // third has them with status 400.
  const Case cases[] = {{409, "device limit reached"},
                        {409, "this key belongs to Another Account"},
                        {400, "this key belongs to another account"}};
  for (const auto& c : cases) {
    const auto key = public_key();
    service_.script(
        "POST", "/v1/devices",
        fixture::Reply::json(std::string("{\"error\":\"") + c.message + "\"}", c.status));
    auto session = account_->sign_in(kDisplay);
    ASSERT_FALSE(session) << c.message;
    EXPECT_EQ(session.error(), c.message);
    EXPECT_EQ(public_key(), key) << c.message;
    EXPECT_EQ(account_->session(), std::nullopt);
    // Registration comes before write_servers, so a refusal there leaves not even the empty
    // folder.
    EXPECT_FALSE(std::filesystem::exists(state() / "servers"));
  }
}

TEST_F(AccountSignIn, SecondRefusalForAnotherAccountIsReturned) {
  const auto refusal = fixture::Reply::json(R"({"error":"key of another account"})", 409);
  // One scripted reply answers one request, so two are queued: one for the first attempt and one
  // for the retry with the new key. A third attempt would show up in the list of calls.
  service_.script("POST", "/v1/devices", refusal);
  service_.script("POST", "/v1/devices", refusal);
  const auto key = public_key();
  auto session = account_->sign_in(kDisplay);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), "key of another account");
  EXPECT_NE(public_key(), key);  // replaced once, not again
  EXPECT_EQ(service_.calls(),
            (std::vector<std::string>{"POST /v1/token", "POST /v1/devices", "POST /v1/devices"}));
}

TEST_F(AccountSignIn, BadDeviceAddressWritesNoServerFile) {
  // The last address needs its explicit length: 7 characters, a NUL, a newline and 3 more make 12.
  // Built from the bare literal, the string would end at the NUL and be the valid 1.1.1.1.
  for (const std::string& address :
       {std::string("10.64.0.7/32"), std::string("fd00::7"), std::string(),
        std::string("10.64.0.7\nDNS = 1.1.1.1"), std::string("1.1.1.1\0\nX=1", 12)}) {
    service_.set_device_address(address);
    auto session = account_->sign_in(kDisplay);
    ASSERT_FALSE(session) << address;
    EXPECT_EQ(session.error(), "the account service sent a bad device address");
    // write_servers makes its folder before checking the address, so a missing folder shows that
    // sign_in checks the address itself, before calling it. The different error text says the
    // same.
    EXPECT_FALSE(std::filesystem::exists(state() / "servers"));
    EXPECT_FALSE(std::filesystem::exists(state() / "account"));
    // The refusal comes after the service has answered the registration, so the device list is
    // cleared to let the next round start from an empty one.
    service_.edit(kDigits, [](FakeAccountService::Account& a) { a.devices.clear(); });
  }
}

TEST_F(AccountSignIn, SignOutRemovesTheDeviceAndTheSessionFiles) {
  signed_in();
  const auto key = public_key();
  const size_t from = request_count();
  account_->sign_out();
  EXPECT_EQ(calls_since(from),
            std::vector<std::string>{"DELETE /v1/devices/" + api::encode_key(key)});
  EXPECT_EQ(account_->session(), std::nullopt);
  EXPECT_TRUE(account_->configs().empty());
  // device.key outlives the session, so a later sign-in can register the same key again. The
  // servers folder goes completely, since its files contain that private key.
  EXPECT_EQ(tree(state()), (std::set<std::string>{"coming.json", "device.key"}));
  EXPECT_TRUE(service_.account(kDigits)->devices.empty());
  account_->sign_out();  // signed out already: nothing to tell the service
  EXPECT_EQ(request_count(), from + 1);
}

TEST_F(AccountSignIn, RemoveDeletesTheAccount) {
  EXPECT_EQ(account_->remove().error(), "not signed in");
  signed_in();
  // Only the first deletion gets this reply. The session and the server files must survive it,
  // because the account still exists and the user needs the token to try again.
  service_.script("DELETE", "/v1/account", fixture::Reply::json(R"({"error":"try later"})", 503));
  auto refused = account_->remove();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "try later");
  EXPECT_TRUE(account_->session());
  EXPECT_TRUE(std::filesystem::exists(state() / "servers" / "se-sto-1.conf"));

  const size_t from = request_count();
  ASSERT_TRUE(account_->remove());
  // One request is enough: the devices go with the account, so there is no separate device removal
  // as in sign_out.
  EXPECT_EQ(calls_since(from), std::vector<std::string>{"DELETE /v1/account"});
  EXPECT_FALSE(service_.account(kDigits));
  EXPECT_EQ(account_->session(), std::nullopt);
  EXPECT_EQ(tree(state()), (std::set<std::string>{"coming.json", "device.key"}));
}

TEST_F(AccountSignIn, RemoveDeviceRemovesTheNamedKey) {
  EXPECT_EQ(account_->remove_device(kServerKey1).error(), "not signed in");
  signed_in();
  // 6 characters plus 38 make the usual key length of 44, and the start holds the three base64
  // characters that need escaping in a URL path. An unescaped slash would split the key into two
  // path segments.
  const std::string other = "a+b/c=" + std::string(38, 'A');
  service_.edit(kDigits, [&](FakeAccountService::Account& a) {
    a.devices.push_back({other, "Laptop", "10.64.0.20"});
  });
  const size_t from = request_count();
  ASSERT_TRUE(account_->remove_device(other));
  EXPECT_EQ(calls_since(from),
            std::vector<std::string>{"DELETE /v1/devices/a%2Bb%2Fc%3D" + std::string(38, 'A')});
  EXPECT_EQ(service_.account(kDigits)->devices.size(), 1u);
  auto missing = account_->remove_device(other);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no such device");
  // Only another device was removed, so this one stays signed in, and the failed second removal
  // does not end the session either.
  EXPECT_TRUE(account_->session());
}

TEST_F(AccountSignIn, InfoMarksThisDevice) {
  EXPECT_EQ(account_->info().error(), "not signed in");
  signed_in();
  service_.edit(kDigits, [](FakeAccountService::Account& a) {
    a.devices.push_back({kServerKey2, "Laptop", "10.64.0.20"});
  });
  // The same inode afterwards shows that the account file was not replaced by a new one.
  const auto inode = inode_of(state() / "account");
  auto view = account_->info();
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->number, kDisplay);
  EXPECT_EQ(view->paid_until, 1700000000u);
  EXPECT_EQ(view->max_devices, 5u);
  // The flag is true only for the entry whose key equals this device's own; the name plays no part
  // in it.
  EXPECT_EQ(view->devices,
            (std::vector<ipc::DeviceView>{{public_key(), "Mac", "10.64.0.7", true},
                                          {kServerKey2, "Laptop", "10.64.0.20", false}}));
  EXPECT_EQ(view->dedicated_ips,
            (std::vector<api::DedicatedIp>{{"198.51.100.9", "se-sto-1", 1900000000}}));
  EXPECT_EQ(inode_of(state() / "account"), inode);  // unchanged time: nothing written
}

TEST_F(AccountSignIn, InfoStoresAChangedPaidTime) {
  const auto session = signed_in();
  service_.edit(kDigits, [](FakeAccountService::Account& a) { a.paid_until = 1750000000; });
  auto view = account_->info();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->paid_until, 1750000000u);
  // The new time must reach both the session in memory and the file, while the token stays,
  // because info only updates the time and does not sign in again.
  EXPECT_EQ(account_->session()->paid_until, 1750000000u);
  EXPECT_EQ(open()->session()->paid_until, 1750000000u);
  EXPECT_EQ(account_->session()->token, session.token);
}

TEST_F(AccountSignIn, InfoKeepsAPaidTimeOffASessionReplacedMeanwhile) {
  signed_in();
  service_.edit(kDigits, [](FakeAccountService::Account& a) { a.paid_until = 1750000000; });
  const Session other{"VEXO 2222 3333 4444 5555", "token-other", "10.64.0.9", 1800000000};
  // The hook stores another session while the request is on its way. It can only finish if info
  // holds no lock that save needs during the network call.
  service_.before("GET", "/v1/account", [&] { EXPECT_TRUE(account_->save(other)); });
  auto view = account_->info();
  ASSERT_TRUE(view) << view.error();
  // The caller still gets the time of the account it asked about, 1750000000, but the stored
  // session belongs to another number by now and must keep its own 1800000000.
  EXPECT_EQ(view->paid_until, 1750000000u);
  EXPECT_EQ(account_->session(), other);
  EXPECT_EQ(open()->session(), other);
}

TEST_F(AccountSignIn, OnlyTheListedOperationsRenewARefusedToken) {
  const auto session = signed_in();
  service_.refuse_tokens();
  struct Case {
    const char* name;
    std::function<Result<void, Account::Error>()> run;
    std::string call;
  };
  // The calls are wrapped in functions so that each runs only after its request count is taken.
  // info returns a different result type and therefore has its own test below.
  const Case cases[] = {
      {"remove_device", [&] { return account_->remove_device(kServerKey2); },
       "DELETE /v1/devices/" + api::encode_key(kServerKey2)},
      {"remove", [&] { return account_->remove(); }, "DELETE /v1/account"},
  };
  for (const auto& c : cases) {
    const size_t from = request_count();
    auto result = c.run();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), "this token is not valid") << c.name;
    // Exactly one request: a renewal would add a POST /v1/token and a repeat of the call. The
    // refusal must not sign the device out either.
    EXPECT_EQ(calls_since(from), std::vector<std::string>{c.call}) << c.name;
    EXPECT_EQ(account_->session(), session) << c.name;
  }
  EXPECT_EQ(open()->session(), session);
}

TEST_F(AccountSignIn, InfoDoesNotRenewARefusedToken) {
  const auto session = signed_in();
  service_.refuse_tokens();
  const size_t from = request_count();
  auto view = account_->info();
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error(), "this token is not valid");
  // info reports the refusal as it is, with no token request and no second attempt, and the stored
  // session keeps its old token.
  EXPECT_EQ(calls_since(from), std::vector<std::string>{"GET /v1/account"});
  EXPECT_EQ(account_->session(), session);
}

TEST_F(AccountSignIn, UnreachableServiceGivesItsText) {
  // Nothing is expected to listen on port 1 of the loopback address, so the connection itself
  // fails. Only the start of the message is compared, as the rest depends on the system's own
  // error text.
  auto account = Account::open(state(), api::Client("https://127.0.0.1:1", std::string(64, '0')));
  auto session = account->sign_in(kDisplay);
  ASSERT_FALSE(session);
  EXPECT_TRUE(session.error().starts_with("the VEXO service could not be reached ("))
      << session.error();
}

}  // namespace
}  // namespace vexo::account::testing
