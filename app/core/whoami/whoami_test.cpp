// The exposure check against a plain-HTTP server on loopback.
#include <gtest/gtest.h>

#include <functional>

#include "app/core/whoami/whoami.h"
#include "testing/service_fixture.h"

namespace vexo::whoami {
namespace {

using fixture::Options;
using fixture::Reply;
using fixture::TestService;
using namespace std::chrono_literals;

// fetch speaks no TLS, so the service has to be switched to plain transport for these tests.
Options plain() {
  Options o;
  o.transport = Options::Transport::Plain;
  return o;
}

Reply raw_reply(std::string bytes) {
  Reply r;
  r.raw = std::move(bytes);
  return r;
}

// Puts a result on one line as "ip|country|code", or gives the error text alone. A missing field
// and a null one both print as "-".
std::string outcome(const Result<WhoAmI, std::string>& r) {
  if (!r) return r.error();
  return r->ip + "|" + r->country.value_or("-") + "|" + r->country_code.value_or("-");
}

TEST(WhoAmI, SendsThePlainRequestAndReadsTheBody) {
  TestService service(plain());
  service.on("GET", "/whoami",
             Reply::json(R"({"ip":"203.0.113.7","country":"Sweden","country_code":"SE","x":1})"));
  auto seen = fetch(service.url("/whoami"));
  EXPECT_EQ(outcome(seen), "203.0.113.7|Sweden|SE");
  // The Host line holds the host alone, without the port.
  EXPECT_EQ(service.last_request()->raw,
            "GET /whoami HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

TEST(WhoAmI, PathIsTakenAsWritten) {
  TestService service(plain());
  // Answers every path alike, so that the test can look at the request target by itself.
  service.set_handler([](const fixture::Request&) { return Reply::json(R"({"ip":"1"})"); });
  // The base has no path of its own, and fetch then asks for "/".
  EXPECT_EQ(outcome(fetch(service.base())), "1|-|-");
  EXPECT_EQ(service.last_request()->target, "/");
  EXPECT_EQ(outcome(fetch(service.url("/whoami?fmt=json%20x"))), "1|-|-");
  EXPECT_EQ(service.last_request()->target, "/whoami?fmt=json%20x");
}

TEST(WhoAmI, ReadsAnyStatusAndRefusesBadAnswers) {
  // The columns in the expected texts count characters of the body: the missing ip is noticed at
  // the closing brace, the 20th, and the quoted address ends at the 9th. The body over the cap is
  // 1048577 spaces, one more than 1 MiB even without the head.
  struct Case {
    const char* what;
    Reply reply;
    std::string result;
  } cases[] = {
      {"status 500", Reply::json(R"({"ip":"1.2.3.4","country":null})", 500), "1.2.3.4|-|-"},
      {"no blank line", raw_reply("HTTP/1.1 200 OK\r\n{\"ip\":\"1\"}"), "bad response"},
      {"no ip", Reply::json(R"({"country":"Sweden"})"), "missing field `ip` at line 1 column 20"},
      {"not an object", Reply::json(R"("1.2.3.4")"),
       "invalid type: string \"1.2.3.4\", expected struct WhoAmI at line 1 column 9"},
      {"not UTF-8", Reply::json("{\"ip\":\"\xff\"}"), "the answer is not UTF-8"},
      {"over the cap", Reply::json(std::string(1048577, ' ')),
       "the answer was too slow or too big"},
  };
  for (auto& c : cases) {
    TestService service(plain());
    service.on("GET", "/whoami", c.reply);
    EXPECT_EQ(outcome(fetch(service.url("/whoami"))), c.result) << c.what;
  }
}

TEST(WhoAmI, TheAddressIsOnTheAccountServicesHost) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://127.0.0.1:8443", "http://127.0.0.1:8091/whoami"},
      {"https://198.51.100.4:443/", "http://198.51.100.4:8091/whoami"},
      {"https://[2001:db8::5]:8443", "http://[2001:db8::5]:8091/whoami"},
      {"https://[2001:db8::5]", "http://[2001:db8::5]:8091/whoami"},
      {"https://api.example:1/v1", "http://api.example:8091/whoami"},
      {"http://127.0.0.1:8443", ""},
      {"https://:8443", ""},
  };
  // The base's port and path are dropped and 8091 takes their place, while an IPv6 host keeps its
  // brackets. A base with another scheme or without a host gives the empty string.
  for (const auto& [base, want] : cases) EXPECT_EQ(address_for(base), want) << base;
}

TEST(WhoAmI, RefusesOtherSchemes) {
  EXPECT_EQ(outcome(fetch("https://127.0.0.1:1/whoami")), "only http:// URLs");
  // The scheme is compared byte by byte, so capitals are refused too, before anything is resolved
  // or connected.
  EXPECT_EQ(outcome(fetch("HTTP://127.0.0.1:1/whoami")), "only http:// URLs");
}

TEST(WhoAmI, GivesUpOnAStalledOrTricklingAnswer) {
  struct Case {
    const char* name;
    Reply reply;
    std::function<void(Reply&, Limits&)> set;
    const char* want;
  } cases[] = {
      // Some of the answer, then nothing within one read's limit.
      {"stalled", Reply::json(R"({"ip":"1"})"),
       [](Reply& r, Limits& l) {
         // Little more than a status line gets through, so the answer is plainly unfinished when
         // the server falls silent.
         r.cut_after = 20;
         // Must outlast the read limit, or the client would see the connection end instead of a
         // time-out.
         r.hold = 2s;
         l.read = 200ms;
       },
       "the read timed out"},
      // Bytes keep coming, too slowly for the whole answer's limit.
      {"trickling", Reply::json(R"({"ip":"1"})" + std::string(200, ' ')),
       [](Reply& r, Limits& l) {
         // The body is 10 bytes of JSON and 200 spaces, so 42 pieces at 50 ms take about 2 s
         // against a total of 300 ms. Each pause is far below the 4 s read limit, which leaves the
         // total as the bound that trips. The spaces keep the JSON valid, so time is the sole
         // reason to fail.
         r.chunk = 5;
         r.pause = 50ms;
         l.total = 300ms;
       },
       "the answer was too slow or too big"},
  };
  for (auto& c : cases) {
    TestService service(plain());
    Limits limits;
    c.set(c.reply, limits);
    service.on("GET", "/whoami", c.reply);
    EXPECT_EQ(outcome(fetch(service.url("/whoami"), limits)), c.want) << c.name;
  }
}

// The JSON is complete before the reset, yet the answer is refused. fetch reads until the stream
// ends, so an orderly end is its sign that nothing is missing; a package download knows its size
// and can accept the same ending.
TEST(WhoAmI, AResetIsAFailureEvenAfterData) {
  TestService service(plain());
  Reply reply = Reply::json(R"({"ip":"1"})");
  reply.hold = 100ms;
  reply.ending = fixture::Ending::Reset;
  service.on("GET", "/whoami", reply);
  EXPECT_EQ(outcome(fetch(service.url("/whoami"))), "Connection reset by peer");
}

}  // namespace
}  // namespace vexo::whoami
