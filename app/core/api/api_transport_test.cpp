// The pinned HTTPS transport against a real TLS server on loopback.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/api/api.h"
#include "testing/service_fixture.h"

namespace vexo::api {
namespace {

using fixture::Ending;
using fixture::Options;
using fixture::Reply;
using fixture::TestService;
using namespace std::chrono_literals;

// Runs Client::send against a local TLS server and checks what goes over the wire and how each
// kind of failure is reported. A test sets up a TestService, gives it a reply for a method and
// path, builds a Client from the service's base and pin, and then compares the answer or the
// cause. raw_reply supplies answer bytes exactly as written, so malformed heads and abrupt endings
// can be produced. Tests on refusals also look at the connections or requests the service saw, to
// show how far the client got.
Reply raw_reply(std::string bytes, Ending ending = Ending::CloseNotify) {
  Reply r;
  r.raw = std::move(bytes);
  r.ending = ending;
  return r;
}

// Turns an outcome into one comparable text. An unexpected success becomes "(answered 200)", so
// the failed comparison shows the status instead of reading an error that is not there.
std::string cause_of(const Result<Answer, ApiError>& r) {
  if (r.ok()) return "(answered " + std::to_string(r->status) + ")";
  // Every caller thereby also checks the kind of the error. A mismatch is recorded without
  // stopping, and the detail is still returned.
  EXPECT_EQ(r.error().kind, ApiError::Kind::Unreachable);
  return r.error().detail;
}

TEST(ApiTransport, WritesTheRequestByteForByte) {
  TestService service;
  service.on("POST", "/v1/devices", Reply::json(R"({"ok":true})"));
  Client client(service.base(), service.pin());
  // The body is 7 bytes long, which is the Content-Length expected in the raw request below.
  auto answer = client.send("POST", "/v1/devices", "tok-1", R"({"a":1})");
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(*answer, (Answer{200, R"({"ok":true})"}));

  auto request = service.last_request();
  ASSERT_TRUE(request);
  // The Host header carries the port as well as the address.
  const std::string host = "127.0.0.1:" + std::to_string(service.port());
  EXPECT_EQ(request->raw, "POST /v1/devices HTTP/1.0\r\nHost: " + host +
                              "\r\nConnection: close\r\nContent-Type: application/json\r\n"
                              "Content-Length: 7\r\nAuthorization: Bearer tok-1\r\n\r\n{\"a\":1}");
  // The fixed server name, although the base names an address.
  EXPECT_EQ(request->server_name, "vexo-api");
}

TEST(ApiTransport, BodilessRequestsStillDeclareTheirLength) {
  TestService service;
  service.on("GET", "/v1/plans", Reply::json("{}"));
  Client client(service.base(), service.pin());
  ASSERT_TRUE(client.send("GET", "/v1/plans", std::nullopt, "").ok());
  // Without a token there is no Authorization line at all, and the empty body is still declared as
  // length 0.
  EXPECT_EQ(
      service.last_request()->raw,
      "GET /v1/plans HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(service.port()) +
          "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n");

  // An empty token is a present one: the header is sent with nothing after "Bearer ", unlike
  // std::nullopt above, which leaves it out.
  ASSERT_TRUE(client.send("GET", "/v1/plans", "", "").ok());
  EXPECT_EQ(service.last_request()->header("Authorization"), "Bearer ");
}

TEST(ApiTransport, NormalisesBaseAndPin) {
  TestService service;
  service.on("GET", "/v1/plans", Reply::json("{}"));
  std::string upper = service.pin();
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // All three trailing slashes have to go, or the comparison with the service's own base below
  // would fail.
  Client client(service.base() + "///", upper);
  EXPECT_EQ(client.base(), service.base());
  // The upper-case pin comes back in the service's own spelling, so hex digits of either case name
  // the same certificate.
  EXPECT_EQ(client.pin(), service.pin());
  EXPECT_TRUE(client.send("GET", "/v1/plans", std::nullopt, "").ok());
}

TEST(ApiTransport, StandardClientUsesTheBuiltInServiceAndPin) {
  Client client = Client::standard();
  EXPECT_EQ(client.base(), "https://127.0.0.1:8443");
  // The built-in pin must match the fixture's development certificate; replacing one without the
  // other breaks this test.
  EXPECT_EQ(client.pin(), fixture::Certificate::development().pin);
}

TEST(ApiTransport, RefusesBadBasesBeforeAnyNetworkActivity) {
  TestService service;
  const std::string port = std::to_string(service.port());
  struct Case {
    std::string base;
    std::string cause;
  } cases[] = {
      {"http://127.0.0.1:" + port, "only https"},
      {"HTTPS://127.0.0.1:" + port, "only https"},
      {"https:/", "only https"},
      {"https://127.0.0.1", "invalid socket address"},              // no port
      {"https://127.0.0.1:" + port + "/v1", "invalid port value"},  // a path after the port
  };
  for (const auto& c : cases) {
    Client client(c.base, service.pin());
    auto answer = client.send("GET", "/v1/plans", std::nullopt, "");
    EXPECT_EQ(cause_of(answer), c.cause) << c.base;
  }
  // The bad bases name the live service's port where they have one, so a connection attempt there
  // would be counted.
  EXPECT_EQ(service.connections(), 0u);
}

TEST(ApiTransport, RefusesAnyOtherCertificate) {
  Options options;
  // The certificate carries the expected name but has its own key, so a match by name alone would
  // wrongly let it through.
  options.certificate = fixture::Certificate::generate("vexo-api");
  TestService service(options);
  Client client(service.base(), fixture::Certificate::development().pin);
  auto answer = client.send("GET", "/v1/plans", std::nullopt, "");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(),
            "the VEXO service could not be reached (not the VEXO service's certificate)");
  EXPECT_TRUE(service.requests().empty());  // nothing was sent to the impostor
  // The handshake did begin, since the service saw the server name; the client stopped before
  // writing the request.
  EXPECT_EQ(service.server_names(), std::vector<std::string>{"vexo-api"});
}

TEST(ApiTransport, PinnedCertificateIsTheWholeCheck) {
  // Expired, self-signed and naming another host: the pin alone decides.
  Options options;
  options.certificate = fixture::Certificate::generate("other.example", /*expired=*/true);
  TestService service(options);
  service.on("GET", "/v1/plans", Reply::json("{}"));
  // The pin is that of the expired certificate itself, so the one thing that can match does.
  Client client(service.base(), service.pin());
  auto answer = client.send("GET", "/v1/plans", std::nullopt, "");
  EXPECT_TRUE(answer.ok()) << answer.error().text();
}

TEST(ApiTransport, RefusesTls11) {
  Options options;
  options.transport = Options::Transport::Tls11Only;
  TestService service(options);
  Client client(service.base(), service.pin());
  auto answer = client.send("GET", "/v1/plans", std::nullopt, "");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().kind, ApiError::Kind::Unreachable);
  // The detail is checked only for being there, so the test does not depend on how the TLS layer
  // words a version mismatch.
  EXPECT_NE(answer.error().detail, "");
  EXPECT_TRUE(service.requests().empty());
}

TEST(ApiTransport, RefusesUnsafePathsAndTokensBeforeSending) {
  TestService service;
  Client client(service.base(), service.pin());
  // Covers a space, CR LF, a lone LF, a C0 control and DEL. The CR LF path would otherwise add a
  // header line of its own to the request.
  const char* paths[] = {"/v1/a b", "/v1/a\r\nX-Evil: 1", "/v1/a\n", "/v1/\x01", "/v1/\x7f"};
  for (const char* path : paths) {
    EXPECT_EQ(cause_of(client.send("GET", path, std::nullopt, "")),
              "the request path holds a space or a control character")
        << path;
  }
  const char* tokens[] = {"t\r\nX-Evil: 1", "t t", "t\t", "t\n"};
  for (const char* token : tokens) {
    EXPECT_EQ(cause_of(client.send("GET", "/v1/account", token, "")),
              "the token holds a space or a control character")
        << token;
  }
  // send checks path and token before it opens a connection, so the service must have seen none.
  EXPECT_EQ(service.connections(), 0u);
}

TEST(ApiTransport, ReadsTheAnswerFraming) {
  // The declared length is a minimum: 2 with four body bytes is accepted and the whole body kept,
  // while 10 is cut off. Values that are not numbers are passed over and the first number decides,
  // so x, 2, 10 behaves as 2.
  struct Case {
    const char* what;
    std::string answer;
    std::string result;  // "status|body" or the cause
  } cases[] = {
      {"no blank line", "HTTP/1.1 200 OK\r\n", "200|"},
      {"empty answer", "", "no answer"},
      {"declared longer", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd",
       "the answer was cut off"},
      {"declared shorter", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabcd", "200|abcd"},
      {"value not a number", "HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\nabcd", "200|abcd"},
      {"first number counts",
       "HTTP/1.1 200 OK\r\nContent-Length: x\r\nContent-Length: 2\r\nContent-Length: "
       "10\r\n\r\nabcd",
       "200|abcd"},
      {"any case and plus", "HTTP/1.1 200 OK\r\ncontent-LENGTH:  +10 \r\n\r\nabcd",
       "the answer was cut off"},
      {"status not a number", "HTTP/1.1 abc OK\r\n\r\n{}", "no answer"},
      {"status too big", "HTTP/1.1 65536 OK\r\n\r\n{}", "no answer"},
      {"status with plus", "HTTP/1.1 +201 Created\r\n\r\n{}", "201|{}"},
      {"status line of one word", "HTTP/1.1\r\n\r\n{}", "no answer"},
      {"body after first separator", "HTTP/1.1 200 OK\r\n\r\na\r\n\r\nb", "200|a\r\n\r\nb"},
      // The declared length counts raw bytes: one invalid byte becomes three bytes of U+FFFD.
      {"raw length, short", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n\xff",
       "the answer was cut off"},
      {"raw length, exact", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n\xff\xff",
       "200|\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    TestService service;
    service.on("GET", "/x", raw_reply(c.answer));
    Client client(service.base(), service.pin());
    auto answer = client.send("GET", "/x", std::nullopt, "");
    // Success and failure are folded into one text, so a row can expect either without a separate
    // flag.
    const std::string got =
        answer.ok() ? std::to_string(answer->status) + "|" + answer->body : cause_of(answer);
    EXPECT_EQ(got, c.result) << c.what;
  }
}

TEST(ApiTransport, AReadErrorAfterPartOfTheAnswerNeedsACompleteContentLength) {
  // The declared 4 matches the body "abcd", so send can accept these bytes even when the read ends
  // in an error.
  const std::string complete = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd";
  // With no length, a clean TLS end is the sole sign that the answer is whole, so the same bytes
  // pass or fail by their ending.
  const std::string undeclared = "HTTP/1.1 200 OK\r\n\r\nabcd";
  struct Case {
    const char* what;
    std::string answer;
    Ending ending;
    bool ok;
  } cases[] = {
      {"declared, closed without notification", complete, Ending::Close, true},
      {"declared, reset", complete, Ending::Reset, true},
      {"undeclared, closed without notification", undeclared, Ending::Close, false},
      {"undeclared, reset", undeclared, Ending::Reset, false},
      {"undeclared, clean end", undeclared, Ending::CloseNotify, true},
      {"declared longer, closed without notification",
       "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabcd", Ending::Close, false},
  };
  for (const auto& c : cases) {
    TestService service;
    Reply reply = raw_reply(c.answer, c.ending);
    reply.hold = 100ms;  // let the bytes arrive before the connection ends
    service.on("GET", "/x", reply);
    Client client(service.base(), service.pin());
    auto answer = client.send("GET", "/x", std::nullopt, "");
    EXPECT_EQ(answer.ok(), c.ok) << c.what << ": " << (answer.ok() ? "" : answer.error().text());
    if (answer.ok()) {
      EXPECT_EQ(answer->body, "abcd") << c.what;
    }
  }
}

TEST(ApiTransport, AResetBeforeAnyByteFails) {
  TestService service;
  service.on("GET", "/x", raw_reply("", Ending::Reset));
  Client client(service.base(), service.pin());
  auto answer = client.send("GET", "/x", std::nullopt, "");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().kind, ApiError::Kind::Unreachable);
  // "no answer" is the cause for a connection that ends cleanly without a byte. A reset is a read
  // error, and with nothing received send passes on the text of that error.
  EXPECT_NE(answer.error().detail, "no answer");
}

TEST(ApiTransport, CapsTheAnswerAtOneMebibyte) {
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  // One answer fills the limit exactly and the other exceeds it by a single byte.
  for (size_t extra : {size_t{0}, size_t{1}}) {
    TestService service;
    service.on("GET", "/x",
               raw_reply(head + std::string(kMaxAnswerBytes - head.size() + extra, 'a')));
    Client client(service.base(), service.pin());
    auto answer = client.send("GET", "/x", std::nullopt, "");
    if (extra == 0) {
      ASSERT_TRUE(answer.ok()) << answer.error().text();
      // The limit covers status line and headers too: the head takes 19 bytes, so the largest body
      // here is kMaxAnswerBytes less 19.
      EXPECT_EQ(answer->body.size(), kMaxAnswerBytes - head.size());
    } else {
      EXPECT_EQ(cause_of(answer), "the answer was too slow or too big");
    }
  }
}

TEST(ApiTransport, GivesUpOnATricklingAnswer) {
  TestService service;
  Reply reply = Reply::json(std::string(200, 'a'));
  // 200 body bytes in pieces of 5 make 40 pieces, and at 50 ms each that is about 2 seconds, far
  // beyond the 300 ms allowed for the whole answer.
  reply.chunk = 5;
  reply.pause = 50ms;  // every read is quick, the whole answer is not
  service.on("GET", "/x", reply);
  Limits limits;
  // Well above the 50 ms pause, so the read limit cannot be what ends this exchange.
  limits.read = 2s;
  limits.answer = 300ms;
  Client client(service.base(), service.pin(), limits);
  EXPECT_EQ(cause_of(client.send("GET", "/x", std::nullopt, "")),
            "the answer was too slow or too big");
}

TEST(ApiTransport, AStalledServerFailsWithTheReadTimeOut) {
  Limits limits;
  // The server stays silent for 2 seconds, ten times this limit, so the read times out long before
  // it goes on.
  limits.read = 200ms;
  for (bool partial : {false, true}) {
    TestService service;
    // No Content-Length is declared, so the part received cannot count as complete and the
    // time-out is reported in both rounds.
    Reply reply = raw_reply("HTTP/1.1 200 OK\r\n\r\n{");
    if (partial) {
      reply.hold = 2s;  // part of the answer, then silence
    } else {
      reply.delay = 2s;  // silence from the start
    }
    service.on("GET", "/x", reply);
    Client client(service.base(), service.pin(), limits);
    EXPECT_EQ(cause_of(client.send("GET", "/x", std::nullopt, "")), "the read timed out")
        << (partial ? "partial" : "silent");
  }
}

TEST(ApiTransport, ConnectionRefusedIsUnreachable) {
  uint16_t port;
  {
    // The service lives just long enough to obtain a port. Once this scope closes nothing listens
    // there, and connecting is refused.
    TestService gone;
    port = gone.port();
  }
  // The pin is a mere filler: the connection fails before there is a certificate to compare it
  // with.
  Client client("https://127.0.0.1:" + std::to_string(port), "00");
  auto answer = client.send("GET", "/x", std::nullopt, "");
  EXPECT_EQ(cause_of(answer), "Connection refused");
  // text() wraps the bare cause in a full sentence, while detail holds the cause alone.
  EXPECT_EQ(answer.error().text(), "the VEXO service could not be reached (Connection refused)");
}

}  // namespace
}  // namespace vexo::api
