/*
 * Checks how requests are written and read as single lines of JSON. One group of tests pins the
 * exact text that encode() produces and sends each command through encode() and decode() and back.
 * The other feeds decode() lines written by hand: unusual but valid forms, compared through what
 * they encode to, and faulty ones, compared by their whole message. The order of the commands
 * matters throughout, since the position in kCommandNames, the index of the variant and the list
 * in the refusal text have to agree.
 */
#include <gtest/gtest.h>

#include "app/core/ipc/ipc.h"

namespace vexo::ipc {
namespace {

// A line that is accepted by mistake returns the name of the command it was read as, so the failed
// comparison shows what happened.
std::string refusal(std::string_view line) {
  auto r = decode<Request>(line);
  return r ? "(read as " + std::string(r->name()) + ")" : r.error();
}

// Spelled out by hand and not built from kCommandNames, so a renamed, added or moved command fails
// the refusal tests until this text is changed as well.
const char kAllCommands[] =
    "one of `status`, `connect`, `disconnect`, `set_allow_lan`, `select_location`, "
    "`set_block_ads`, `set_warn_threats`, `allow_site`, `set_browser_warnings`, "
    "`set_always_require`, `set_auto_connect`, `set_disconnect_after`, `sign_in`, "
    "`create_account`, `sign_out`, `account_info`, `remove_device`, `delete_account`, "
    "`rotate_number`, `create_invoice`, `invoice_status`, `install_update`";

TEST(IpcRequest, WritesCompactJsonWithCmdFirst) {
  // The lines are compared byte for byte, with the closing line feed. They also fix two choices of
  // the writer: an unset number of minutes goes out as null and is not left off, and only the
  // quote and the backslash of these strings are escaped, while + / = pass unchanged.
  struct Case {
    Request request;
    const char* line;
  } cases[] = {
      {{Request::Status{}}, "{\"cmd\":\"status\"}\n"},
      {{Request::Connect{Protocol::WireGuard}},
       "{\"cmd\":\"connect\",\"protocol\":\"wireguard\"}\n"},
      {{Request::Connect{Protocol::OpenVPN}}, "{\"cmd\":\"connect\",\"protocol\":\"openvpn\"}\n"},
      {{Request::SetAllowLan{true}}, "{\"cmd\":\"set_allow_lan\",\"allow\":true}\n"},
      {{Request::SetDisconnectAfter{30}}, "{\"cmd\":\"set_disconnect_after\",\"minutes\":30}\n"},
      {{Request::SetDisconnectAfter{}}, "{\"cmd\":\"set_disconnect_after\",\"minutes\":null}\n"},
      {{Request::AllowSite{"a\"b\\c"}}, "{\"cmd\":\"allow_site\",\"domain\":\"a\\\"b\\\\c\"}\n"},
      {{Request::RemoveDevice{"k+/="}}, "{\"cmd\":\"remove_device\",\"public_key\":\"k+/=\"}\n"},
      {{Request::InstallUpdate{}}, "{\"cmd\":\"install_update\"}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode(c.request), c.line);
}

TEST(IpcRequest, EveryCommandReadsBackWhatWasWritten) {
  // Listed in the order of kCommandNames, because the loop compares each position with index() and
  // with the table. A new command has to be inserted at its own place, not just added at the end.
  std::vector<Request> all = {{Request::Status{}},
                              {Request::Connect{Protocol::OpenVPN}},
                              {Request::Disconnect{}},
                              {Request::SetAllowLan{true}},
                              {Request::SelectLocation{"ch-zrh"}},
                              {Request::SetBlockAds{true}},
                              {Request::SetWarnThreats{true}},
                              {Request::AllowSite{"example.com"}},
                              {Request::SetBrowserWarnings{true}},
                              {Request::SetAlwaysRequire{true}},
                              {Request::SetAutoConnect{true}},
                              {Request::SetDisconnectAfter{4294967295u}},
                              {Request::SignIn{"1234 5678"}},
                              {Request::CreateAccount{}},
                              {Request::SignOut{}},
                              {Request::AccountInfo{}},
                              {Request::RemoveDevice{"key"}},
                              {Request::DeleteAccount{}},
                              {Request::RotateNumber{}},
                              {Request::CreateInvoice{"1m"}},
                              {Request::InvoiceStatus{"inv"}},
                              {Request::InstallUpdate{}}};
  // Must stop the test on failure: a longer list would make the loop read kCommandNames past its
  // end.
  ASSERT_EQ(all.size(), 22u);
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].index(), i);
    EXPECT_EQ(all[i].name(), kCommandNames[i]);
    std::string line = encode(all[i]);
    auto back = decode<Request>(line);
    ASSERT_TRUE(back) << line << back.error();
    // Comparing the encoded text covers the fields too, as a value lost in reading would change
    // the second line.
    EXPECT_EQ(encode(*back), line);
  }
}

TEST(IpcRequest, ReadsTheFormsOthersMayWrite) {
  struct Case {
    const char* line;
    const char* as;  // encode() of what it reads as
  } cases[] = {
      {"{\"cmd\":\"status\"}", "{\"cmd\":\"status\"}\n"},
      {"{\"x\":[{\"y\":null}],\"cmd\":\"status\",\"x\":1}", "{\"cmd\":\"status\"}\n"},
      {"{\"protocol\":\"openvpn\",\"cmd\":\"connect\"}",
       "{\"cmd\":\"connect\",\"protocol\":\"openvpn\"}\n"},
      {"{\"cmd\":\"set_disconnect_after\"}",
       "{\"cmd\":\"set_disconnect_after\",\"minutes\":null}\n"},
      {"{\"cmd\":\"set_disconnect_after\",\"minutes\":null}",
       "{\"cmd\":\"set_disconnect_after\",\"minutes\":null}\n"},
      {"{\"cmd\":\"set_disconnect_after\",\"minutes\":4294967295}",
       "{\"cmd\":\"set_disconnect_after\",\"minutes\":4294967295}\n"},
      {"{\"cmd\":\"status\"} \t", "{\"cmd\":\"status\"}\n"},
      {" {\"cmd\":\"status\"}\r\n", "{\"cmd\":\"status\"}\n"},
      {"[\"connect\",\"wireguard\"]", "{\"cmd\":\"connect\",\"protocol\":\"wireguard\"}\n"},
      {"[\"status\"]", "{\"cmd\":\"status\"}\n"},
      {"{\"\\u0063md\":\"sign_in\",\"number\":\"\\u0031\"}",
       "{\"cmd\":\"sign_in\",\"number\":\"1\"}\n"},
  };
  for (const auto& c : cases) {
    auto r = decode<Request>(c.line);
    ASSERT_TRUE(r) << c.line << ": " << r.error();
    // Different spellings are brought to one form by encoding them again, so a row needs no
    // Request value of its own.
    EXPECT_EQ(encode(*r), c.as) << c.line;
  }
}

// The two stages of reading explain the two kinds of message. The tag and the syntax of the whole
// object are checked while the parser moves along the line, so those faults have a position; the
// fields are bound afterwards from buffered text. A broken value in an unknown member, as in
// "x":[1,}, is therefore still a fault with a position.
TEST(IpcRequest, RefusalsNameTheFaultAndOnlyReaderFaultsHavePositions) {
  struct Case {
    std::string line;
    // Columns count from 1 and name the last character read. In {"cmd":5} that is the 5, at column
    // 8. In the line with two tags it is 21, the closing quote of the second "cmd", so the repeat
    // is refused before its value is read.
    std::string message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"cmd\":\"Status\"}",
       std::string("unknown variant `Status`, expected ") + kAllCommands + " at line 1 column 15"},
      {"{\"cmd\":\"paused\",",
       std::string("unknown variant `paused`, expected ") + kAllCommands + " at line 1 column 15"},
      {"{\"cmd\":5}", "invalid type: integer `5`, expected variant identifier at line 1 column 8"},
      // A container is refused before its bracket is read.
      {"{\"cmd\":{}}", "invalid type: map, expected variant identifier at line 1 column 7"},
      {"[[\"status\"]]", "invalid type: sequence, expected variant identifier at line 1 column 1"},
      {"\"status\"",
       "invalid type: string \"status\", expected internally tagged enum Request at line 1 column "
       "8"},
      {"null", "invalid type: null, expected internally tagged enum Request at line 1 column 4"},
      {"{\"cmd\":\"status\",\"cmd\":\"status\"}", "duplicate field `cmd` at line 1 column 21"},
      {"{\"x\":1}", "missing field `cmd` at line 1 column 7"},
      {"[]", "missing field `cmd` at line 1 column 2"},
      {"{\"cmd\":\"status\"} x", "trailing characters at line 1 column 18"},
      {"{\"cmd\":\"status\",\"x\":[1,}", "expected value at line 1 column 24"},
      // Faults in the command's field: no position.
      {"{\"cmd\":\"connect\"}", "missing field `protocol`"},
      {"{\"cmd\":\"connect\",\"protocol\":\"WireGuard\"}",
       "unknown variant `WireGuard`, expected `wireguard` or `openvpn`"},
      {"{\"cmd\":\"connect\",\"protocol\":1}", "invalid type: integer `1`, expected string or map"},
      // The map form of a protocol holds one member; their number is checked first.
      {"{\"cmd\":\"connect\",\"protocol\":{\"ipsec\":null,\"x\":1}}",
       "invalid value: map, expected map with a single key"},
      {"{\"cmd\":\"connect\",\"protocol\":{}}",
       "invalid value: map, expected map with a single key"},
      {"{\"cmd\":\"connect\",\"protocol\":{\"ipsec\":null}}",
       "unknown variant `ipsec`, expected `wireguard` or `openvpn`"},
      {"{\"cmd\":\"connect\",\"protocol\":{\"openvpn\":1}}",
       "invalid type: integer `1`, expected unit"},
      {"{\"cmd\":\"set_allow_lan\",\"allow\":1}", "invalid type: integer `1`, expected a boolean"},
      {"{\"cmd\":\"set_allow_lan\",\"allow\":null}", "invalid type: null, expected a boolean"},
      {"{\"cmd\":\"sign_in\",\"number\":1234}", "invalid type: integer `1234`, expected a string"},
      {"{\"cmd\":\"set_allow_lan\",\"allow\":true,\"allow\":false}", "duplicate field `allow`"},
      // The repetition is the fault whatever the first value was.
      {"{\"cmd\":\"set_allow_lan\",\"allow\":1,\"allow\":true}", "duplicate field `allow`"},
      {"{\"allow\":null,\"cmd\":\"set_allow_lan\",\"allow\":true}", "duplicate field `allow`"},
      {"{\"cmd\":\"set_disconnect_after\",\"minutes\":null,\"minutes\":5}",
       "duplicate field `minutes`"},
      {"{\"cmd\":\"set_disconnect_after\",\"minutes\":4294967296}",
       "invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
      {"{\"cmd\":\"set_disconnect_after\",\"minutes\":-1}",
       "invalid value: integer `-1`, expected an unsigned 32-bit integer"},
      {"{\"cmd\":\"set_disconnect_after\",\"minutes\":10.0}",
       "invalid type: floating point `10.0`, expected an unsigned 32-bit integer"},
      {"[\"connect\"]",
       "invalid length 0, expected struct variant Request::Connect with 1 element"},
      {"[\"set_disconnect_after\"]",
       "invalid length 0, expected struct variant Request::SetDisconnectAfter with 1 element"},
      {"[\"connect\",\"wireguard\",1]",
       "invalid length 2, expected struct variant Request::Connect with 1 element"},
      // A fault in the field is found before what follows the object is looked at.
      {"{\"cmd\":\"connect\"} x", "missing field `protocol`"},
  };
  // Messages are compared whole, so a change of wording or of a column in the reader shows up
  // here.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.line), c.message) << c.line;
}

TEST(IpcRequest, DecodeTrimsUnicodeSpaceAtTheEnd) {
  EXPECT_TRUE(decode<Request>("{\"cmd\":\"status\"}   \r\n"));
  // The bytes are the UTF-8 forms of U+00A0 and U+3000, a no-break space and an ideographic space.
  // Both are trimmed, so the end is not limited to ASCII space.
  EXPECT_TRUE(decode<Request>("{\"cmd\":\"status\"}\xC2\xA0\xE3\x80\x80"));
  // Trimming leaves nothing of this line, so it fails just like an empty one.
  EXPECT_EQ(refusal("\n"), "EOF while parsing a value at line 1 column 0");
  // Only whole, valid sequences are white space: an overlong line feed stays, and is refused.
  EXPECT_EQ(refusal("{\"cmd\":\"status\"}\xC0\x8A"), "trailing characters at line 1 column 17");
  // U+0085 is white space as a character, but a lone byte 0x85 is not valid UTF-8, so it must not
  // be taken for one.
  EXPECT_EQ(refusal("{\"cmd\":\"status\"}\x85"), "trailing characters at line 1 column 17");
}

}  // namespace
}  // namespace vexo::ipc
