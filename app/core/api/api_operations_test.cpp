// Every account-service operation against the fixture: request line, body, token and answer.
#include <gtest/gtest.h>

#include <functional>

#include "app/core/api/api.h"
#include "testing/service_fixture.h"

namespace vexo::api {
namespace {

using fixture::Reply;
using fixture::TestService;

// The members are in a different order from the fields of `SignedIn`, so reading this also shows
// that members are matched by name.
constexpr const char kSignedIn[] = R"({"token":"tok","paid_until":7,"number":"1234"})";
// `pay_url` is null on purpose: an invoice without a payment link must still be read.
constexpr const char kInvoice[] =
    R"({"id":"inv-1","plan":"m1","method":"oxapay","state":"new","pay_url":null,"expires":9})";
constexpr const char kDevice[] = R"({"public_key":"k","address":"10.0.0.2","name":"mac"})";
// Leaves out `methods` and `addons`, the two members of a price list that may be missing.
constexpr const char kPlans[] =
    R"({"currency":"EUR","plans":[],"lifetime":{"price_cents":1,"cap":1,"left":1}})";

// One row of the request table: the call to make, the request line and body it must produce, and
// the answer the fixture gives. `token` says whether the request must carry `Bearer tok`.
struct Operation {
  const char* name;
  std::function<std::string(const Client&)> run;  // "ok" or the error text
  const char* method;
  const char* target;
  const char* body;
  bool token;
  const char* answer;
};

// Reduces results of different types, `void` included, to one string, so a failing row prints the
// error text and not just a false condition.
template <class T>
std::string outcome(const Result<T, ApiError>& r) {
  return r.ok() ? "ok" : r.error().text();
}

TEST(ApiOperations, EachSendsItsRequest) {
  // Some arguments are chosen for their awkward characters: the quote in the number must be
  // escaped in JSON, and `ab+/c=` must reach the path as `ab%2B%2Fc%3D`. The bodies are compared
  // as exact text, so the order of JSON members counts: `name` before `public_key`, `method`
  // before `plan`.
  const Operation operations[] = {
      {"sign_in", [](const Client& c) { return outcome(c.sign_in("1234 5678\"")); }, "POST",
       "/v1/token", R"({"number":"1234 5678\""})", false, kSignedIn},
      {"create_account", [](const Client& c) { return outcome(c.create_account()); }, "POST",
       "/v1/accounts", "", false, kSignedIn},
      {"account", [](const Client& c) { return outcome(c.account("tok")); }, "GET", "/v1/account",
       "", true, R"({"paid_until":1,"max_devices":1,"devices":[]})"},
      {"delete_account", [](const Client& c) { return outcome(c.delete_account("tok")); }, "DELETE",
       "/v1/account", "", true, "{}"},
      {"rotate_number", [](const Client& c) { return outcome(c.rotate_number("tok")); }, "POST",
       "/v1/account/rotate", "", true, R"({"number":"9","token":"t2"})"},
      {"add_device", [](const Client& c) { return outcome(c.add_device("tok", "k+/=", "my mac")); },
       "POST", "/v1/devices", R"({"name":"my mac","public_key":"k+/="})", true, kDevice},
      {"remove_device", [](const Client& c) { return outcome(c.remove_device("tok", "ab+/c=")); },
       "DELETE", "/v1/devices/ab%2B%2Fc%3D", "", true, "true"},
      {"create_invoice",
       [](const Client& c) { return outcome(c.create_invoice("tok", "m1", "oxapay")); }, "POST",
       "/v1/invoices", R"({"method":"oxapay","plan":"m1"})", true, kInvoice},
      {"invoice", [](const Client& c) { return outcome(c.invoice("tok", "inv_1-A")); }, "GET",
       "/v1/invoices/inv_1-A", "", true, kInvoice},
      {"plans", [](const Client& c) { return outcome(c.plans()); }, "GET", "/v1/plans", "", false,
       kPlans},
      {"servers", [](const Client& c) { return outcome(c.servers()); }, "GET", "/v1/servers", "",
       false, R"({"servers":[]})"},
      {"update", [](const Client& c) { return outcome(c.update()); }, "GET", "/v1/updates", "",
       false, "{}"},
  };
  for (const auto& op : operations) {
    // A new service for each row, so `last_request` cannot return a request left by an earlier
    // row.
    TestService service;
    service.on(op.method, op.target, Reply::json(op.answer));
    // /v1/updates answers 404 here: no release published is no error.
    service.on("GET", "/v1/updates", Reply::json("{}", 404));
    Client client(service.base(), service.pin());
    EXPECT_EQ(op.run(client), "ok") << op.name;
    auto request = service.last_request();
    // The lines below dereference `request`, so the test has to stop here if nothing arrived.
    ASSERT_TRUE(request) << op.name;
    EXPECT_EQ(request->method, op.method) << op.name;
    EXPECT_EQ(request->target, op.target) << op.name;
    EXPECT_EQ(request->body, op.body) << op.name;
    // The length is expected on requests without a body too, as `0`. For `sign_in` it is 24, since
    // the backslash that escapes the quote is counted.
    EXPECT_EQ(request->header("Content-Length"), std::to_string(std::string_view(op.body).size()))
        << op.name;
    // Comparing optionals checks both directions: a missing token fails where one is due, and a
    // header that is present fails where `std::nullopt` is expected.
    EXPECT_EQ(request->header("Authorization"),
              op.token ? std::optional<std::string>("Bearer tok") : std::nullopt)
        << op.name;
  }
}

TEST(ApiOperations, ReturnTheRecords) {
  TestService service;
  service.on("POST", "/v1/accounts", Reply::json(kSignedIn));
  service.on("POST", "/v1/devices", Reply::json(kDevice));
  // This answer has neither `pay_url` nor `expires`; the record below must then hold
  // `std::nullopt` and 0.
  service.on("GET", "/v1/invoices/inv-1",
             Reply::json(R"({"id":"inv-1","plan":"m1","method":"oxapay","state":"paid"})"));
  Client client(service.base(), service.pin());
  EXPECT_EQ(*client.create_account(), (SignedIn{"tok", 7, "1234"}));
  EXPECT_EQ(*client.add_device("tok", "k", "mac"), (Device{"k", "10.0.0.2", "mac"}));
  EXPECT_EQ(*client.invoice("tok", "inv-1"),
            (Invoice{"inv-1", "m1", "oxapay", "paid", std::nullopt, 0}));
}

// Walks the edges of the success range: 199 and 300 are refused although their body is a good
// record, while 299 is accepted. A refusal shows the service's own words only when `error` is a
// string in an object; HTML, a number or an array falls back to a text with the status. A 200
// answer that cannot be decoded counts as unreachable, not as a service error.
TEST(ApiOperations, TurnRefusalsIntoServiceErrors) {
  struct Case {
    uint16_t status;
    std::string body;
    ApiError error;  // kind Unreachable with empty detail: the call succeeds
  } cases[] = {
      {404, R"({"error":"no such account"})", ApiError::service("no such account", 404)},
      {500, "<html>oops</html>", ApiError::service("the VEXO service answered 500", 500)},
      {401, R"({"error":7})", ApiError::service("the VEXO service answered 401", 401)},
      {400, R"(["error"])", ApiError::service("the VEXO service answered 400", 400)},
      {300, kSignedIn, ApiError::service("the VEXO service answered 300", 300)},
      {199, kSignedIn, ApiError::service("the VEXO service answered 199", 199)},
      {299, kSignedIn, ApiError::unreachable("")},
      {200, R"({"paid_until":1})",
       ApiError::unreachable("unexpected answer: missing field `token` at line 1 column 16")},
      {200, "",
       ApiError::unreachable("unexpected answer: EOF while parsing a value at line 1 column 0")},
  };
  for (const auto& c : cases) {
    TestService service;
    service.on("POST", "/v1/token", Reply::json(c.body, c.status));
    Client client(service.base(), service.pin());
    auto signed_in = client.sign_in("1");
    // The empty detail marks the row that must succeed; its `error` is not compared with anything.
    if (c.error.detail.empty()) {
      EXPECT_TRUE(signed_in.ok()) << c.status;
    } else {
      ASSERT_FALSE(signed_in.ok()) << c.status;
      EXPECT_EQ(signed_in.error(), c.error) << c.status;
    }
  }
}

// The two kinds read differently: a service message stands by itself, while a connection problem
// is wrapped in a sentence that puts the detail in brackets.
TEST(ApiOperations, ServiceErrorTextIsTheMessageAlone) {
  EXPECT_EQ(ApiError::service("no such account", 404).text(), "no such account");
  EXPECT_EQ(ApiError::unreachable("no answer").text(),
            "the VEXO service could not be reached (no answer)");
}

TEST(ApiOperations, RefusesABadInvoiceIdWithoutARequest) {
  TestService service;
  Client client(service.base(), service.pin());
  // Each id breaks the character rule in its own way: empty, a space, dots and slashes, line ends,
  // a percent sign. The last shows that an id encoded beforehand is refused, not decoded.
  for (const char* id : {"", "a b", "../account", "inv\r\n", "inv%20"}) {
    auto invoice = client.invoice("tok", id);
    ASSERT_FALSE(invoice.ok()) << id;
    EXPECT_EQ(invoice.error(), ApiError::service("no such invoice on this account", 400)) << id;
  }
  // Proves the refusal is made locally: the fixture has not seen even a connection, let alone a
  // request.
  EXPECT_EQ(service.connections(), 0u);
}

TEST(ApiOperations, DeletionsNeedOneJsonValue) {
  // Objects, bare literals, numbers and nested arrays all count as one value, and white space
  // around it is allowed.
  for (const char* body : {"{}", "true", "5", " [1,{\"a\":null}] "}) {
    TestService service;
    service.on("DELETE", "/v1/account", Reply::json(body));
    service.on("DELETE", "/v1/devices/k", Reply::json(body));
    Client client(service.base(), service.pin());
    EXPECT_TRUE(client.delete_account("tok").ok()) << body;
    EXPECT_TRUE(client.remove_device("tok", "k").ok()) << body;
  }
  TestService service;
  // The two ways to miss exactly one value: an empty body has none, and `{} {}` has a second one
  // after the first.
  service.on("DELETE", "/v1/account", Reply::json(""));
  service.on("DELETE", "/v1/devices/k", Reply::json("{} {}"));
  Client client(service.base(), service.pin());
  auto empty = client.delete_account("tok");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text(),
            "the VEXO service could not be reached (unexpected answer: EOF while parsing a value "
            "at line 1 column 0)");
  EXPECT_FALSE(client.remove_device("tok", "k").ok());
}

// `port` is text pasted in without quotes, so a case can supply a number that the record's field
// cannot hold. The unknown member `extra` and the null `plain_dns` are in every entry, so each
// accepted list also shows that they do no harm.
std::string server_json(const std::string& id, const std::string& port = "51820") {
  return R"({"id":")" + id +
         R"(","country":"Sweden","country_code":"SE","city":"Stockholm","host":"185.65.135.2",)"
         R"("port":)" +
         port +
         R"(,"public_key":"a2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2s=","dns":"10.64.0.1",)"
         R"("plain_dns":null,"extra":[1]})";
}

// One bad server refuses the whole list, even when the others are good. `coming` is more lenient:
// three entries there come to one, without an error. The two port cases fail at different stages:
// 0 fits 16 bits, so it is decoded and then refused by the list check with the server's id; 65536
// is one past the largest 16-bit value, so decoding stops at its last digit, column 116.
TEST(ApiOperations, ServersChecksTheWholeList) {
  struct Case {
    std::string body;
    std::string result;  // "N servers, M coming" or the error text
  } cases[] = {
      {R"({"servers":[)" + server_json("se1") + "," + server_json("se2") + R"(]})",
       "2 servers, 0 coming"},
      {R"({"servers":[)" + server_json("se1") +
           R"(],"coming":[{"code":"NO","name":"Norway"},{"code":"no","name":"x"},{"code":"NO","name":"Again"}]})",
       "1 servers, 1 coming"},
      {R"({"servers":[)" + server_json("se1") + "," + server_json("se1") + R"(]})",
       "the VEXO service could not be reached (server \"se1\" twice)"},
      {R"({"servers":[)" + server_json("se1") + "," + server_json("se2", "0") + R"(]})",
       "the VEXO service could not be reached (server \"se2\": bad port)"},
      {R"({"servers":[)" + server_json("se1", "65536") + R"(]})",
       "the VEXO service could not be reached (unexpected answer: invalid value: integer "
       "`65536`, expected an unsigned 16-bit integer at line 1 column 116)"},
      {R"({"coming":[]})",
       "the VEXO service could not be reached (unexpected answer: missing field `servers` at "
       "line 1 column 13)"},
  };
  for (const auto& c : cases) {
    TestService service;
    service.on("GET", "/v1/servers", Reply::json(c.body));
    Client client(service.base(), service.pin());
    auto list = client.servers();
    // Success and failure are folded into one string, so a list that is wrongly accepted prints
    // its counts beside the expected error.
    const std::string got = list.ok() ? std::to_string(list->servers.size()) + " servers, " +
                                            std::to_string(list->coming.size()) + " coming"
                                      : list.error().text();
    EXPECT_EQ(got, c.result);
  }
}

}  // namespace
}  // namespace vexo::api
