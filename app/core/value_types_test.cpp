/*
 * Pins down the behaviour of three small value types: protocol names, tunnel states and account
 * numbers. Most tests walk a table of inputs and expected results and print the input when a row
 * fails. The tests share no state and can run in any order. The error texts are compared word for
 * word, so changing one in the code means changing it here.
 */
#include <gtest/gtest.h>

#include "app/core/account.h"
#include "app/core/protocol.h"
#include "app/core/tunnel.h"

namespace vexo {
namespace {

// Besides case, nothing is forgiven: surrounding spaces, a hyphen and a non-ASCII letter all give
// no protocol.
TEST(Protocol, FromNameFoldsAsciiCaseOnly) {
  struct Case {
    const char* name;
    std::optional<Protocol> want;
  } cases[] = {
      {"wireguard", Protocol::WireGuard}, {"WireGuard", Protocol::WireGuard},
      {"WIREGUARD", Protocol::WireGuard}, {"openvpn", Protocol::OpenVPN},
      {"OpenVPN", Protocol::OpenVPN},     {"OPENVPN", Protocol::OpenVPN},
      {" wireguard", std::nullopt},       {"wireguard ", std::nullopt},
      {"wire-guard", std::nullopt},       {"", std::nullopt},
      {"open vpn", std::nullopt},         {"\xC4\xB0penvpn", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(protocol_from_name(c.name), c.want) << c.name;
}

TEST(Protocol, Names) {
  EXPECT_EQ(socket_name(Protocol::WireGuard), "wireguard");
  EXPECT_EQ(socket_name(Protocol::OpenVPN), "openvpn");
  EXPECT_EQ(display_name(Protocol::WireGuard), "WireGuard");
  EXPECT_EQ(display_name(Protocol::OpenVPN), "OpenVPN");
}

TEST(TunnelState, TransitionTableIsComplete) {
  using S = TunnelState;
  // The old error carries a different message from the one in the Fail event, so a state that kept
  // its earlier text could not pass for the new one.
  const S disc = S::disconnected(), conn = S::connecting(), up = S::connected(),
          down = S::disconnecting(), reco = S::reconnecting(), err = S::error("old");
  const S m = S::error("m");
  const std::optional<S> no;
  const TunnelEvent events[] = {TunnelEvent::connect(),    TunnelEvent::up(),
                                TunnelEvent::disconnect(), TunnelEvent::down(),
                                TunnelEvent::fail("m"),    TunnelEvent::reconnect()};
  // The columns of `to` follow the order of `events`, so the two must be changed together. `no`
  // means that the event is refused in that state. All 36 pairs are listed: for example, Fail is
  // accepted only while connecting or connected, and Reconnect only while connected.
  struct Row {
    S from;
    std::optional<S> to[6];  // Connect, Up, Disconnect, Down, Fail(m), Reconnect
  } table[] = {
      {disc, {conn, no, no, no, no, no}}, {conn, {no, up, down, no, m, no}},
      {up, {no, no, down, no, m, reco}},  {down, {no, no, no, disc, no, no}},
      {reco, {no, up, down, no, no, no}}, {err, {conn, no, disc, no, no, no}},
  };
  for (const Row& row : table) {
    for (int e = 0; e < 6; ++e) {
      EXPECT_EQ(row.from.next(events[e]), row.to[e])
          << row.from.diagnostic_name() << " + event " << e;
    }
  }
}

TEST(TunnelState, NextLeavesItsInputAlone) {
  TunnelState s = TunnelState::connected();
  auto next = s.next(TunnelEvent::fail("boom"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->message(), "boom");
  // next must return a new state and leave the one it was called on unchanged.
  EXPECT_EQ(s, TunnelState::connected());
}

TEST(AccountNumber, AcceptsTheFormsPeopleType) {
  const char* inputs[] = {
      "1234567890123456",
      "VEXO 1234 5678 9012 3456",
      "vexo1234567890123456",
      "VeXo  1234-5678-9012-3456",
      "  \t1234 5678  9012   3456\n",
      "1234\xC2\xA0"
      "5678\t9012\xE2\x80\x83"
      "3456",                                           // no-break space, tab, em space
      "\xE3\x80\x80vexo 1234567890123456\xE3\x80\x80",  // ideographic spaces around
  };
  for (const char* input : inputs) {
    auto n = AccountNumber::parse(input);
    ASSERT_TRUE(n) << input << ": " << n.error().text();
    EXPECT_EQ(n->digits(), "1234567890123456");
    // Whatever form was typed, the display form has the prefix and groups of four digits.
    EXPECT_EQ(n->display(), "VEXO 1234 5678 9012 3456");
  }
}

// Length is judged before content, and it is counted in bytes once the prefix and separators are
// gone. An en dash takes three bytes, so 13 digits and one dash make 16 and only the digit check
// refuses them, while 14 digits and a dash are reported as 17. The prefix is removed once and only
// at the start: "vexovexo" leaves 4 letters and 16 digits, which makes 20.
TEST(AccountNumber, RefusalsCarryTheirTexts) {
  struct Case {
    const char* input;
    const char* text;
  } cases[] = {
      {"123 456 789 012 345", "an account number has 16 digits, got 15"},
      {"", "an account number has 16 digits, got 0"},
      {"VEXO", "an account number has 16 digits, got 0"},
      {"  vexo  ", "an account number has 16 digits, got 0"},
      {"vexovexo1234567890123456", "an account number has 16 digits, got 20"},
      {"123456789012345x", "an account number only contains digits"},
      // An en dash is not a separator: it stays, three bytes of it.
      {"1234\xE2\x80\x93"
       "5678\xE2\x80\x93"
       "9012\xE2\x80\x93"
       "3456",
       "an account number has 16 digits, got 25"},
      {"12345678901234\xE2\x80\x93", "an account number has 16 digits, got 17"},
      {"1234567890123\xE2\x80\x93", "an account number only contains digits"},
      {"x vexo 1234567890123456", "an account number has 16 digits, got 21"},
      // Bytes that are not UTF-8 are never white space, not even an overlong form of a space.
      {"1234\xC0\xA0"
       "5678 9012 3456",
       "an account number has 16 digits, got 18"},
      {"\xE0\x80\xA0"
       "1234567890123456",
       "an account number has 16 digits, got 19"},
  };
  for (const auto& c : cases) {
    auto n = AccountNumber::parse(c.input);
    ASSERT_FALSE(n) << c.input;
    EXPECT_EQ(n.error().text(), c.text) << c.input;
  }
}

}  // namespace
}  // namespace vexo
