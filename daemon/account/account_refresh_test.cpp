// The refresh, the server-list check, number rotation, invoices and the renewal of refused
// tokens, against the fake account service over real TLS.
#include <gtest/gtest.h>

#include "daemon/account/account_flow.h"

namespace vexo::account::testing {
namespace {

using AccountRefresh = AccountFlow;

// Scripted for one request, this refuses a call while the service's tokens stay valid, so a
// renewed token can be refused as well. refuse_tokens differs: it rejects the tokens issued so
// far, and a renewed one works.
const fixture::Reply kRefused = fixture::Reply::json(R"({"error":"token expired"})", 401);

// Being signed out is a success for refresh and "no change" for servers_changed. The request count
// proves that neither of them asked the service.
TEST_F(AccountRefresh, SignedOutMakesNoCall) {
  ASSERT_TRUE(account_->refresh());
  EXPECT_EQ(request_count(), 0u);
  EXPECT_FALSE(account_->servers_changed());
  EXPECT_EQ(request_count(), 0u);
}

// Puts a folder and a stray text file beside the server files, then changes the list and the paid
// time. After the refresh the folder is still there, while the stray file and the configuration of
// the server no longer listed are gone.
TEST_F(AccountRefresh, StoresThePaidTimeAndRewritesTheServerSet) {
  const auto session = signed_in();
  const auto servers = state() / "servers";
  std::filesystem::create_directories(servers / "keep");
  put_file(servers / "notes.txt", "stale");
  // The coming list names "DK" and then "dk"; the checks at the end expect just the first entry to
  // be kept, on disk and in memory.
  service_.set_servers(list_json(server_json("de-fra-2", "2001:db8::5", kServerKey2) + "," +
                                     server_json("no-osl-1", "185.0.0.9"),
                                 R"({"code":"DK","name":"Denmark"},{"code":"dk","name":"x"})"));
  service_.edit(kDigits, [](FakeAccountService::Account& a) { a.paid_until = 1760000000; });
  // Taken after the sign-in, so that the calls compared below are those of the refresh alone.
  const size_t from = request_count();
  ASSERT_TRUE(account_->refresh());
  EXPECT_EQ(calls_since(from), (std::vector<std::string>{"GET /v1/account", "GET /v1/servers"}));
  EXPECT_EQ(tree(servers), (std::set<std::string>{"de-fra-2.conf", "keep", "no-osl-1.conf"}));
  EXPECT_EQ(account_->configs(), (std::vector<std::filesystem::path>{servers / "de-fra-2.conf",
                                                                     servers / "no-osl-1.conf"}));
  const auto conf = read_file(servers / "de-fra-2.conf");
  ASSERT_TRUE(conf);
  EXPECT_NE(conf->find("\nEndpoint = [2001:db8::5]:51820\n"), std::string::npos) << *conf;
  EXPECT_NE(conf->find("\nAddress = 10.64.0.7/32\n"), std::string::npos);
  // Only the paid time may differ from the session of the sign-in; the token was not refused and
  // has to stay the same.
  auto stored = session;
  stored.paid_until = 1760000000;
  EXPECT_EQ(account_->session(), stored);
  // open() makes a second store on the same folder, so this checks what reached the disk and not
  // just the first store's memory.
  EXPECT_EQ(open()->session(), stored);
  EXPECT_EQ(read_file(state() / "coming.json"), "[{\"code\":\"DK\",\"name\":\"Denmark\"}]\n");
  EXPECT_EQ(account_->coming(), (std::vector<ipc::Country>{{"DK", "Denmark"}}));
}

// Refreshing with the same list must give back the same text under the same name, with no extra
// file left beside it.
TEST_F(AccountRefresh, UnchangedListKeepsTheSameFiles) {
  signed_in();
  const auto path = state() / "servers" / "se-sto-1.conf";
  const auto before = read_file(path);
  EXPECT_FALSE(account_->servers_changed());
  ASSERT_TRUE(account_->refresh());
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(tree(state() / "servers"), std::set<std::string>{"se-sto-1.conf"});
}

// The first account request gets 401, the stored number buys a new token, and the account request
// is repeated before the server list is read. That makes four calls, with the renewal at index
// from + 1.
TEST_F(AccountRefresh, RenewsARefusedTokenOnce) {
  const auto session = signed_in();
  service_.refuse_tokens();
  const size_t from = request_count();
  ASSERT_TRUE(account_->refresh());
  EXPECT_EQ(calls_since(from), (std::vector<std::string>{"GET /v1/account", "POST /v1/token",
                                                         "GET /v1/account", "GET /v1/servers"}));
  // The renewal sends the number in the stored display form, with its prefix and spaces.
  EXPECT_EQ(service_.requests()[from + 1].body, R"({"number":"VEXO 1234 5678 9012 3456"})");
  const auto renewed = account_->session();
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed->token, session.token);
  EXPECT_EQ(open()->session(), renewed);
}

// Two scripts are needed: the first refusal triggers the renewal and the second meets the retried
// request. The renewal itself succeeds here, yet its token is not stored because the refresh as a
// whole failed.
TEST_F(AccountRefresh, SecondRefusalIsReturnedAndNothingStored) {
  const auto session = signed_in();
  service_.script("GET", "/v1/account", kRefused);
  service_.script("GET", "/v1/account", kRefused);
  const size_t from = request_count();
  auto refreshed = account_->refresh();
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error(), "token expired");
  EXPECT_EQ(calls_since(from),
            (std::vector<std::string>{"GET /v1/account", "POST /v1/token", "GET /v1/account"}));
  EXPECT_EQ(account_->session(), session);  // never signed out by a refused token
  EXPECT_EQ(open()->session(), session);
}

// When the renewal is refused, the caller gets the renewal's own error, "slow down", and not the
// 401 that led to it. The session stays as it was.
TEST_F(AccountRefresh, FailedRenewalIsReturned) {
  const auto session = signed_in();
  service_.refuse_tokens();
  service_.script("POST", "/v1/token", fixture::Reply::json(R"({"error":"slow down"})", 429));
  auto refreshed = account_->refresh();
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error(), "slow down");
  EXPECT_EQ(account_->session(), session);
}

// Here the renewal and the retried account request succeed and the server list fails after them.
// The old session in memory and on disk shows that refresh stores the renewed token only once the
// list has been read too.
TEST_F(AccountRefresh, FailedServerListDropsTheRenewedToken) {
  const auto session = signed_in();
  service_.refuse_tokens();
  service_.script("GET", "/v1/servers", fixture::Reply::json("<html>", 500));
  auto refreshed = account_->refresh();
  ASSERT_FALSE(refreshed);
  // The scripted body is not JSON and holds no error text, so the message is built from the
  // status.
  EXPECT_EQ(refreshed.error(), "the VEXO service answered 500");
  EXPECT_EQ(account_->session(), session);
  EXPECT_EQ(open()->session(), session);
}

// The account still exists but no longer lists this device's key. Refresh then reports an error
// and also signs out: the account file and the server files are gone, while the device key and the
// coming list stay.
TEST_F(AccountRefresh, MissingDeviceSignsOut) {
  signed_in();
  service_.edit(kDigits, [](FakeAccountService::Account& a) { a.devices.clear(); });
  auto refreshed = account_->refresh();
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error(), "this device was removed from the account");
  EXPECT_EQ(account_->session(), std::nullopt);
  EXPECT_EQ(tree(state()), (std::set<std::string>{"coming.json", "device.key"}));
}

// The comparison is with the list last written by a sign-in or a refresh, so each refresh between
// the steps sets a new baseline. Asking alone does not move it.
TEST_F(AccountRefresh, ServersChangedComparesWithTheListWritten) {
  signed_in();
  EXPECT_FALSE(account_->servers_changed());
  // The same servers in another order count as a change.
  service_.set_servers(
      list_json(server_json("se-sto-1", "185.0.0.1") + "," + server_json("de-fra-2", "185.0.0.2")));
  ASSERT_TRUE(account_->refresh());
  EXPECT_FALSE(account_->servers_changed());
  service_.set_servers(
      list_json(server_json("de-fra-2", "185.0.0.2") + "," + server_json("se-sto-1", "185.0.0.1")));
  EXPECT_TRUE(account_->servers_changed());
  ASSERT_TRUE(account_->refresh());
  // A resolver present on one side only, and a changed coming list, are changes too.
  service_.set_servers(
      list_json(server_json("de-fra-2", "185.0.0.2", kServerKey1, R"(,"plain_dns":"10.64.0.4")") +
                "," + server_json("se-sto-1", "185.0.0.1")));
  // The baseline has no plain resolver for de-fra-2 and the new list has one; host, key and order
  // are the same.
  EXPECT_TRUE(account_->servers_changed());
  ASSERT_TRUE(account_->refresh());
  EXPECT_FALSE(account_->servers_changed());
  service_.set_servers(
      list_json(server_json("de-fra-2", "185.0.0.2", kServerKey1, R"(,"plain_dns":"10.64.0.4")") +
                    "," + server_json("se-sto-1", "185.0.0.1"),
                R"({"code":"NO","name":"Norway"})"));
  // The servers equal the baseline this time; only the coming list went from empty to one country.
  EXPECT_TRUE(account_->servers_changed());
  // A failure is "no change".
  service_.script("GET", "/v1/servers", fixture::Reply::json("{}", 500));
  // The list still differs from the baseline, as the line before the script showed, so this
  // "false" comes from the failed request alone.
  EXPECT_FALSE(account_->servers_changed());
  // After a restart nothing has been written yet.
  EXPECT_TRUE(open()->servers_changed());
}

// A rotation takes one request and replaces the number and the token; the device address and the
// paid time are carried over. The service hands out plain digits, 5555000011112222, and the store
// keeps them in display form, VEXO 5555 0000 1111 2222.
TEST_F(AccountRefresh, RotationStoresTheNewNumberAndToken) {
  EXPECT_EQ(account_->rotate_number().error(), "not signed in");
  const auto session = signed_in();
  service_.set_rotated_number("5555000011112222");
  const size_t from = request_count();
  auto rotated = account_->rotate_number();
  ASSERT_TRUE(rotated) << rotated.error();
  EXPECT_EQ(calls_since(from), std::vector<std::string>{"POST /v1/account/rotate"});
  EXPECT_EQ(rotated->number, "VEXO 5555 0000 1111 2222");
  EXPECT_TRUE(rotated->stored);
  auto stored = account_->session();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->number, "VEXO 5555 0000 1111 2222");
  EXPECT_NE(stored->token, session.token);
  EXPECT_EQ(stored->address, session.address);
  EXPECT_EQ(stored->paid_until, session.paid_until);
  EXPECT_EQ(open()->session(), stored);
  // The new token works: the account view reads with it.
  auto view = account_->info();
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->number, "VEXO 5555 0000 1111 2222");
}

// The rotation follows the same pattern as refresh: refused, renewed, repeated once. No number is
// fixed here, so the check is that the number returned is the one stored.
TEST_F(AccountRefresh, RotationRenewsARefusedTokenOnce) {
  signed_in();
  service_.refuse_tokens();
  const size_t from = request_count();
  auto rotated = account_->rotate_number();
  ASSERT_TRUE(rotated) << rotated.error();
  EXPECT_EQ(calls_since(from),
            (std::vector<std::string>{"POST /v1/account/rotate", "POST /v1/token",
                                      "POST /v1/account/rotate"}));
  EXPECT_EQ(open()->session(), account_->session());
  EXPECT_EQ(account_->session()->number, rotated->number);
}

// Unlike refresh, the rotation stores a renewed token at once, so it survives the second refusal.
// The number is unchanged because no rotation went through.
TEST_F(AccountRefresh, RotationSecondRefusalKeepsTheRenewedToken) {
  const auto session = signed_in();
  service_.script("POST", "/v1/account/rotate", kRefused);
  service_.script("POST", "/v1/account/rotate", kRefused);
  auto rotated = account_->rotate_number();
  ASSERT_FALSE(rotated);
  EXPECT_EQ(rotated.error(), "token expired");
  const auto stored = open()->session();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->number, kDisplay);
  EXPECT_NE(stored->token, session.token);  // the renewal was stored before the second try
  EXPECT_EQ(account_->session(), stored);
}

// A rotation may only be stored over the sign-in it was started from. When another session has
// taken its place, the new number is still returned, with stored set to false, so that the caller
// can learn it, and the other session is left alone.
TEST_F(AccountRefresh, RotationIsNotStoredOverALaterSignIn) {
  signed_in();
  service_.set_rotated_number("5555000011112222");
  // Another sign-in is stored while the rotation is on its way.
  const Session other{"VEXO 2222 3333 4444 5555", "token-other", "10.64.0.9", 1800000000};
  // The hook runs while rotate_number waits for its answer. The save can only finish if the
  // rotation holds no lock that save needs during the request.
  service_.before("POST", "/v1/account/rotate", [&] { EXPECT_TRUE(account_->save(other)); });
  auto rotated = account_->rotate_number();
  ASSERT_TRUE(rotated) << rotated.error();
  EXPECT_EQ(rotated->number, "VEXO 5555 0000 1111 2222");
  EXPECT_FALSE(rotated->stored);
  EXPECT_EQ(account_->session(), other);
  EXPECT_EQ(open()->session(), other);
}

// Five digits do not make an account number, so the answer is refused before anything is stored,
// although the request itself succeeded.
TEST_F(AccountRefresh, RotationToABadNumberStoresNothing) {
  const auto session = signed_in();
  service_.set_rotated_number("12345");
  auto rotated = account_->rotate_number();
  ASSERT_FALSE(rotated);
  EXPECT_EQ(rotated.error(), "the account service sent a bad number");
  EXPECT_EQ(account_->session(), session);
}

// The caller chooses only the plan; the payment method comes from the store. The refused token
// also shows that creating an invoice renews once and repeats the request.
TEST_F(AccountRefresh, CreateInvoiceUsesTheFixedMethod) {
  EXPECT_EQ(account_->create_invoice("1m").error(), "not signed in");
  signed_in();
  service_.refuse_tokens();
  const size_t from = request_count();
  auto invoice = account_->create_invoice("12m");
  ASSERT_TRUE(invoice) << invoice.error();
  EXPECT_EQ(calls_since(from),
            (std::vector<std::string>{"POST /v1/invoices", "POST /v1/token", "POST /v1/invoices"}));
  // The last request is the repeated one, so this checks that the retry carries the full body
  // again.
  EXPECT_EQ(service_.requests().back().body, R"({"method":"oxapay","plan":"12m"})");
  EXPECT_EQ(invoice->plan, "12m");
  EXPECT_EQ(invoice->method, "oxapay");
  EXPECT_EQ(invoice->state, "pending");
  EXPECT_EQ(invoice->pay_url, "https://pay.invalid/" + invoice->id);
  EXPECT_EQ(invoice->expires, 1900000000u);
  EXPECT_EQ(open()->session(), account_->session());  // the renewed token was stored
}

// The state is compared exactly: "Paid" and "paid " are passed on as they came but cost one
// request and no refresh. With "paid" the account and the server list are read as well.
TEST_F(AccountRefresh, OnlyAPaidInvoiceRefreshes) {
  EXPECT_EQ(account_->invoice("inv-1").error(), "not signed in");
  signed_in();
  auto created = account_->create_invoice("1m");
  ASSERT_TRUE(created);
  const std::string id = created->id;
  for (const char* state : {"pending", "expired", "Paid", "paid "}) {
    service_.edit(kDigits, [&](FakeAccountService::Account& a) { a.invoices.at(0).state = state; });
    const size_t from = request_count();
    auto invoice = account_->invoice(id);
    ASSERT_TRUE(invoice) << state;
    EXPECT_EQ(invoice->state, state);
    EXPECT_EQ(calls_since(from), std::vector<std::string>{"GET /v1/invoices/" + id}) << state;
  }
  // Changes the state and the paid time together. Reading the invoice does not bring the new time
  // by itself; it reaches the session through the refresh that follows.
  service_.edit(kDigits, [&](FakeAccountService::Account& a) {
    a.invoices.at(0).state = "paid";
    a.paid_until = 1790000000;
  });
  const size_t from = request_count();
  auto invoice = account_->invoice(id);
  ASSERT_TRUE(invoice);
  EXPECT_EQ(invoice->state, "paid");
  EXPECT_EQ(calls_since(from), (std::vector<std::string>{"GET /v1/invoices/" + id,
                                                         "GET /v1/account", "GET /v1/servers"}));
  EXPECT_EQ(account_->session()->paid_until, 1790000000u);
}

// The first half lets the renewal succeed and checks that the new token is stored in memory and on
// disk. The second half refuses the request before and after the renewal.
TEST_F(AccountRefresh, InvoiceRenewsARefusedTokenOnce) {
  const auto session = signed_in();
  auto created = account_->create_invoice("1m");
  ASSERT_TRUE(created);
  const std::string target = "/v1/invoices/" + created->id;
  service_.refuse_tokens();
  size_t from = request_count();
  auto invoice = account_->invoice(created->id);
  ASSERT_TRUE(invoice) << invoice.error();
  EXPECT_EQ(calls_since(from),
            (std::vector<std::string>{"GET " + target, "POST /v1/token", "GET " + target}));
  const auto renewed = account_->session();
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed->token, session.token);
  EXPECT_EQ(open()->session(), renewed);
  // A second refusal after the renewal is returned; there is no third try.
  service_.script("GET", target, kRefused);
  service_.script("GET", target, kRefused);
  // Counting starts again here, so the three calls below belong to the second half alone.
  from = request_count();
  auto refused = account_->invoice(created->id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "token expired");
  EXPECT_EQ(calls_since(from),
            (std::vector<std::string>{"GET " + target, "POST /v1/token", "GET " + target}));
}

// An id with a space is refused without a request, and an unknown but well-formed one gives the
// same text, so a caller need not tell the two apart.
TEST_F(AccountRefresh, InvoiceFailuresAreItsTexts) {
  signed_in();
  const size_t from = request_count();
  auto bad = account_->invoice("a b");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no such invoice on this account");
  EXPECT_EQ(request_count(), from);  // refused before anything is sent
  auto missing = account_->invoice("inv-404");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no such invoice on this account");
}

}  // namespace
}  // namespace vexo::account::testing
