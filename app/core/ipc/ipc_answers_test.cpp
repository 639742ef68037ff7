/*
 * Checks how the daemon's answers are written and read as JSON lines. Hand-written lines and
 * expected texts fix the wire format: member order, defaults, and the exact wording of refusals.
 * Round trips encode a value, decode the line and compare the two values. The last test varies
 * seed lines byte by byte and holds decode() against the exact reader in ipc_decode_exact.h, both
 * for requests and for answers. The helpers at the top build the status value and the status lines
 * that these tests share.
 */
#include <gtest/gtest.h>

#include "app/core/ipc/ipc.h"
#include "app/core/ipc/ipc_decode_exact.h"

namespace vexo::ipc {
namespace {

// Gives the refusal message for a line. A line that is accepted yields "(read as ...)" with the
// answer's name instead, so a wrongly accepted line fails the text comparison and shows what it
// was taken for.
std::string refusal(std::string_view line) {
  auto r = decode<Response>(line);
  return r ? "(read as " + std::string(r->name()) + ")" : r.error();
}

// Sets all 26 members, so a member that the writer or the reader forgets shows up as a difference
// after a round trip. A new member of Status should get a value here too.
Status full_status() {
  Status s;
  // The quotes and the backslash must be escaped in JSON, so this text exercises escaping in both
  // directions.
  s.state = TunnelState::error("driver said \"no\" \\ twice");
  s.protocol = Protocol::OpenVPN;
  s.blocking = true;
  s.kill_switch = true;
  s.simulated = true;
  s.kill_switch_enabled = true;
  s.allow_lan = true;
  s.endpoint = "198.51.100.7:51820";
  s.country = "Switzerland";
  // The second location leaves its optional members empty, which covers null inside a list
  // element.
  s.locations = {{"ch-zrh", "Switzerland", "Zurich", "CH"},
                 {"x", std::nullopt, std::nullopt, std::nullopt}};
  s.location = "ch-zrh";
  s.block_ads = true;
  s.block_ads_available = true;
  s.version = "0.8.30";
  s.warn_threats = true;
  s.warn_threats_available = true;
  s.stopped = StoppedSite{"bad.example", 1700000000};
  s.warning_certificate = "/var/lib/vexo-warnings/ca.pem";
  // 2^64 - 1, the largest value of the type. A reader that passed numbers through a double would
  // not give it back exactly.
  s.connected_since = 18446744073709551615ull;
  s.always_require = true;
  s.always_require_available = true;
  s.auto_connect = true;
  // 2^32 - 1, the largest accepted value; the Refusals test shows that one more is refused.
  s.disconnect_after = 4294967295u;
  s.disconnect_at = 1700003600;
  s.account = AccountSummary{"1234567890123456", 1800000000};
  s.coming = std::vector<Country>{{"JP", "Japan"}};
  return s;
}

// The five members a status must have, without braces or tag, so that status_with() can put text
// around them. Apart from simulated, the values equal the defaults of Status, and
// MissingMembersTakeTheirDefaults relies on that.
const char kMinimal[] =
    "\"state\":\"disconnected\",\"protocol\":\"wireguard\",\"blocking\":false,"
    "\"kill_switch\":false,\"simulated\":true";

// Places extra just before the closing brace, so it must be empty or begin with a comma:
// ",\"coming\":[]" adds one member. Naming one of the five members of kMinimal again gives a line
// with a duplicate field.
std::string status_with(const std::string& extra) {
  return "{\"result\":\"status\"," + std::string(kMinimal) + extra + "}";
}

// The order expected here is that of the field list in Record<ipc::Status>, after the tag. Empty
// optionals are still written, as null, while an empty locations list is written as []. The
// closing line feed is part of what encode() returns.
TEST(IpcStatus, WritesAll26MembersInOrderWithNoneAsNull) {
  Status s;
  s.simulated = true;
  s.version = "0.8.30";
  EXPECT_EQ(encode(Response{s}),
            "{\"result\":\"status\",\"state\":\"disconnected\",\"protocol\":\"wireguard\","
            "\"blocking\":false,\"kill_switch\":false,\"simulated\":true,"
            "\"kill_switch_enabled\":false,\"allow_lan\":false,\"endpoint\":null,\"country\":null,"
            "\"locations\":[],\"location\":null,\"block_ads\":false,\"block_ads_available\":false,"
            "\"version\":\"0.8.30\",\"warn_threats\":false,\"warn_threats_available\":false,"
            "\"stopped\":null,\"warning_certificate\":null,\"connected_since\":null,"
            "\"always_require\":false,\"always_require_available\":false,\"auto_connect\":false,"
            "\"disconnect_after\":null,\"disconnect_at\":null,\"account\":null,\"coming\":null}\n");
}

TEST(IpcStatus, FullStatusRoundTrips) {
  Status s = full_status();
  std::string line = encode(Response{s});
  // The text is checked as well as the round trip, because a writer and a reader that made the
  // same escaping mistake would still agree with each other.
  EXPECT_NE(line.find("\"state\":{\"error\":\"driver said \\\"no\\\" \\\\ twice\"}"),
            std::string::npos);
  auto back = decode<Response>(line);
  ASSERT_TRUE(back) << back.error();
  ASSERT_TRUE(back->get<Status>());
  EXPECT_EQ(*back->get<Status>(), s);
}

TEST(IpcStatus, MissingMembersTakeTheirDefaults) {
  auto r = decode<Response>(status_with(""));
  ASSERT_TRUE(r) << r.error();
  // Only simulated needs setting: the other four members in kMinimal already hold their default
  // values.
  Status want;
  want.simulated = true;
  EXPECT_EQ(*r->get<Status>(), want);

  // An empty list and null are different answers for coming: [] gives a vector with no elements,
  // null gives no vector at all.
  auto coming = decode<Response>(status_with(",\"coming\":[]"));
  ASSERT_TRUE(coming);
  EXPECT_EQ(coming->get<Status>()->coming, std::vector<Country>{});
  auto null_coming = decode<Response>(status_with(",\"coming\":null,\"endpoint\":null"));
  ASSERT_TRUE(null_coming);
  EXPECT_EQ(null_coming->get<Status>()->coming, std::nullopt);
}

// Here the tag comes last and an unknown member with nested values comes before it, so the members
// must be kept until the tag is known and the unknown one skipped.
TEST(IpcStatus, ReadsMembersInAnyOrderAndTheArrayForm) {
  auto r = decode<Response>(
      "{\"simulated\":true,\"other\":{\"deep\":[1,2]},\"kill_switch\":false,\"blocking\":false,"
      "\"protocol\":\"openvpn\",\"state\":{\"error\":\"x\"},\"result\":\"status\"}");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->get<Status>()->state, TunnelState::error("x"));
  EXPECT_EQ(r->get<Status>()->protocol, Protocol::OpenVPN);

  // In the array form the tag is the first element and the members follow in the order of the
  // field list. The six values after "status" are state, protocol, blocking, kill_switch,
  // simulated and kill_switch_enabled, so the final true lands in kill_switch_enabled. The members
  // after it may be left out.
  auto arr = decode<Response>("[\"status\",\"connected\",\"wireguard\",false,true,false,true]");
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->get<Status>()->state, TunnelState::connected());
  EXPECT_TRUE(arr->get<Status>()->kill_switch_enabled);
}

// The messages are compared in full. Faults in the tag, in the outer shape or after the end of the
// object carry a line and column; faults inside the chosen record do not. For {"result":"paused"}
// the column is 18, the closing quote of the tag's value, and for a repeated "result" it is 26,
// the closing quote of the second key.
TEST(IpcStatus, Refusals) {
  const std::string states =
      "one of `disconnected`, `connecting`, `connected`, `disconnecting`, `reconnecting`, `error`";
  // One line and the message it must give. The array case with "invalid length 4" has four values
  // after its tag, one short of the five required members, and the tag is not counted.
  struct Case {
    std::string line;
    std::string message;
  } cases[] = {
      {"{\"result\":\"status\",\"state\":\"disconnected\",\"protocol\":\"wireguard\",\"blocking\":"
       "false,\"kill_switch\":false}",
       "missing field `simulated`"},
      {"{\"result\":\"status\",\"protocol\":\"wireguard\",\"blocking\":false,\"kill_switch\":"
       "false}",
       "missing field `state`"},
      {status_with(",\"locations\":null"), "invalid type: null, expected a sequence"},
      {status_with(",\"version\":null"), "invalid type: null, expected a string"},
      {status_with(",\"allow_lan\":null"), "invalid type: null, expected a boolean"},
      {status_with(",\"disconnect_after\":4294967296"),
       "invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
      {status_with(",\"connected_since\":-5"),
       "invalid value: integer `-5`, expected an unsigned 64-bit integer"},
      {status_with(",\"connected_since\":1.5"),
       "invalid type: floating point `1.5`, expected an unsigned 64-bit integer"},
      {status_with(",\"endpoint\":null,\"endpoint\":\"x\""), "duplicate field `endpoint`"},
      {"{\"result\":\"status\",\"state\":\"paused\",\"protocol\":\"wireguard\",\"blocking\":false,"
       "\"kill_switch\":false,\"simulated\":true}",
       "unknown variant `paused`, expected " + states},
      {"{\"result\":\"status\",\"state\":\"Connected\",\"protocol\":\"wireguard\",\"blocking\":"
       "false,\"kill_switch\":false,\"simulated\":true}",
       "unknown variant `Connected`, expected " + states},
      {"{\"result\":\"status\",\"state\":{\"error\":1},\"protocol\":\"wireguard\",\"blocking\":"
       "false,\"kill_switch\":false,\"simulated\":true}",
       "invalid type: integer `1`, expected a string"},
      {"{\"result\":\"status\",\"state\":{\"error\":1,\"x\":2},\"protocol\":\"wireguard\","
       "\"blocking\":false,\"kill_switch\":false,\"simulated\":true}",
       "invalid value: map, expected map with a single key"},
      {"{\"result\":\"status\",\"state\":\"disconnected\",\"protocol\":\"ipsec\",\"blocking\":"
       "false,\"kill_switch\":false,\"simulated\":true}",
       "unknown variant `ipsec`, expected `wireguard` or `openvpn`"},
      {status_with(",\"stopped\":{\"domain\":\"x\"}"), "missing field `at`"},
      {status_with(",\"locations\":[{\"city\":\"x\"}]"), "missing field `id`"},
      {"[\"status\",\"connected\",\"wireguard\",false,true]",
       "invalid length 4, expected struct Status with 26 elements"},
      {"{\"result\":\"paused\"}",
       "unknown variant `paused`, expected one of `status`, `account`, `invoice`, `updating`, "
       "`error` at line 1 column 18"},
      {"{\"result\":\"error\",\"result\":\"error\"}",
       "duplicate field `result` at line 1 column 26"},
      {"{\"message\":\"x\"}", "missing field `result` at line 1 column 15"},
      {"{\"result\":\"error\"}", "missing field `message`"},
      {"{\"result\":\"error\",\"message\":7}", "invalid type: integer `7`, expected a string"},
      {"[\"error\"]", "invalid length 0, expected struct variant Response::Error with 1 element"},
      {"[]", "missing field `result` at line 1 column 2"},
      {"7",
       "invalid type: integer `7`, expected internally tagged enum Response at line 1 column 1"},
      {"{\"result\":\"updating\",\"version\":\"1\"}{", "trailing characters at line 1 column 36"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.line), c.message) << c.line;
}

// Covers the kinds of answer other than Status, which has its own tests above.
TEST(IpcResponse, OtherAnswersRoundTrip) {
  std::vector<Response> answers = {
      Response::error("not signed in"),
      Response{Response::Updating{"0.9.0"}},
      Response{Invoice{"inv-1", "12m", "oxapay", "open", "https://pay.example/x", 1700000000}},
      Response{AccountView{
          "1234567890123456",
          1800000000,
          true,
          5,
          {{"k1=", "Mac", "10.64.0.2/32", true}, {"k2=", "Other", "10.64.0.3/32", false}},
          {{"203.0.113.9", "ch-zrh", 1900000000}}}},
  };
  // Compares whole values, so the failure output includes the line that did not survive the trip.
  for (const Response& r : answers) {
    std::string line = encode(r);
    auto back = decode<Response>(line);
    ASSERT_TRUE(back) << line << back.error();
    EXPECT_EQ(*back, r) << line;
  }
  // Fixes the written text, with the tag first, which the round trip alone would not notice.
  EXPECT_EQ(encode(Response::error("x")), "{\"result\":\"error\",\"message\":\"x\"}\n");
  auto e = decode<Response>("{\"message\":\"x\",\"result\":\"error\"}");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->get<Response::Error>()->message, "x");
}

// Lines near the ones writers produce: each seed, every prefix of it, and every deletion,
// insertion and replacement of one byte with a byte that matters to the syntax.
std::vector<std::string> near_lines(const std::vector<std::string>& seeds) {
  // With these 17 bytes a seed of n bytes gives 36n + 19 lines: the seed, n + 1 prefixes, n
  // deletions, 17(n + 1) insertions and 17n replacements. The seed {} therefore gives 91. The
  // count grows with the length of the seed, so long seeds make the agreement test slower.
  static constexpr std::string_view kBytes = "\"\\,:{}[]0-1.etn x";
  std::vector<std::string> out;
  for (const std::string& seed : seeds) {
    out.push_back(seed);
    // Runs one past the last byte so that the whole seed counts as a prefix and bytes are also
    // inserted at the end. Deletion and replacement need a byte at i and are skipped there.
    for (size_t i = 0; i <= seed.size(); ++i) {
      out.push_back(seed.substr(0, i));
      if (i < seed.size()) out.push_back(seed.substr(0, i) + seed.substr(i + 1));
      for (char c : kBytes) {
        out.push_back(seed.substr(0, i) + c + seed.substr(i));
        if (i < seed.size()) {
          // Copies the seed into the list and then changes the copy in place, leaving the seed
          // intact for the next variation.
          out.push_back(seed);
          out.back()[i] = c;
        }
      }
    }
  }
  return out;
}

// decode() reads a line whose tag comes first in one pass and falls back to the exact reader on
// any fault; it must accept exactly what that reader accepts, with the same value or message.
TEST(IpcDecode, SinglePassReadAgreesWithTheExactReader) {
  std::vector<std::string> requests = {
      "{\"cmd\":\"status\",\"x\":[1,{\"a\":null}]}",
      "{\"cmd\":\"connect\",\"protocol\":\"wireguard\",\"protocol\":\"openvpn\"}",
      "{\"cmd\":\"connect\",\"protocol\":{\"openvpn\":null}}",
      "{\"cmd\":\"status\",\"\\u0063md\":\"status\"}",
      "{\"cmd\":\"set_disconnect_after\",\"minutes\":4294967295,\"other\":-0}",
      "{\"cmd\":\"select_location\",\"id\":\"a\\\"\\u00e9\\ud83d\\ude00\"}",
      "{\"cmd\":\"status\",\"x\":[[[[[[[[]]]]]]]]}",
  };
  // One line for each command, with a shared set of members. A command ignores those it does not
  // know, and one whose required member is not in the set, such as block, gives a refusal that
  // both readers must word alike.
  for (const std::string_view name : kCommandNames) {
    requests.push_back("{\"cmd\":\"" + std::string(name) +
                       "\",\"protocol\":\"openvpn\",\"allow\":true,"
                       "\"id\":\"i\",\"on\":false,\"minutes\":5,\"number\":\"n\"}");
  }
  std::vector<std::string> answers = {
      encode(Response{full_status()}),
      status_with(",\"state\":\"connected\""),
      status_with(",\"locations\":[{\"id\":\"x\"},[\"y\",null,\"c\"]],\"coming\":[]"),
      "{\"result\":\"status\",\"state\":{\"error\":\"x\",\"y\":1},\"protocol\":\"openvpn\"}",
      encode(Response{AccountView{"n", 1, true, 2, {{"k", "m", "a", true}}, {{"i", "s", 3}}}}),
      encode(Response{Invoice{"i", "p", "m", "s", std::nullopt, 7}}),
      "{\"result\":\"error\",\"message\":\"x\",\"result\":\"error\"}",
      "{\"result\":\"updating\",\"version\":\"1\",\"version\":\"2\"}",
  };
  std::vector<std::string> request_lines = near_lines(requests);
  // Added after near_lines() has run, so these long lines are not varied themselves. Each depth is
  // tried with the tag first and with the tag last, since decode() takes its single pass only for
  // the former.
  for (size_t depth : {126, 127}) {  // the outer object makes these 127 and 128 deep
    request_lines.push_back("{\"cmd\":\"status\",\"x\":" + std::string(depth, '[') +
                            std::string(depth, ']') + "}");
    request_lines.push_back("{\"x\":" + std::string(depth, '[') + std::string(depth, ']') +
                            ",\"cmd\":\"status\"}");
  }
  size_t read = 0;
  for (const std::string& line : request_lines) {
    auto single = decode<Request>(line);
    auto exact = internal::decode_request_exact(line);
    // An assertion that stops the test, because the lines below take the value or the error from
    // both results and need them to be of the same kind.
    ASSERT_EQ(bool(single), bool(exact)) << line;
    if (single) {
      ++read;
      // Requests are compared through their encoded text, answers below through ==.
      EXPECT_EQ(encode(*single), encode(*exact)) << line;
    } else {
      EXPECT_EQ(single.error(), exact.error()) << line;
    }
  }
  for (const std::string& line : near_lines(answers)) {
    auto single = decode<Response>(line);
    auto exact = internal::decode_response_exact(line);
    ASSERT_EQ(bool(single), bool(exact)) << line;
    if (single) {
      ++read;
      EXPECT_EQ(*single, *exact) << line;
    } else {
      EXPECT_EQ(single.error(), exact.error()) << line;
    }
  }
  // Without this the test could pass while nearly every line was refused and no values were
  // compared.
  EXPECT_GT(read, 1000u);  // the variations read as messages often enough to compare values
}

}  // namespace
}  // namespace vexo::ipc
