// The records inside answers, read inside an answer (no positions) and on their own.
#include <gtest/gtest.h>

#include "app/core/ipc/ipc.h"

namespace vexo::ipc {
namespace {

// A line that is read after all gives "(read)", so a missing refusal shows up as a plain mismatch,
// and error() is not called on a success.
std::string refusal(const std::string& line) {
  auto r = decode<Response>(line);
  return r ? "(read)" : r.error();
}

// A comma is put before `members`, so the argument must hold at least one member; an empty one
// would leave a stray comma and test a syntax fault instead.
std::string account_refusal(const std::string& members) {
  return refusal("{\"result\":\"account\"," + members + "}");
}

std::string invoice_refusal(const std::string& members) {
  return refusal("{\"result\":\"invoice\"," + members + "}");
}

TEST(IpcRecords, AccountViewDefaultsAndRefusals) {
  // The numbers sit just past common limits: 9007199254740993 is 2^53 + 1, which a double cannot
  // hold exactly, and 4294967296 is 2^32, one more than 32 bits hold. The device also carries an
  // unknown member "x" with an object inside, which has to be skipped.
  auto r = decode<Response>(
      "{\"result\":\"account\",\"number\":\"not checked\",\"paid_until\":9007199254740993,"
      "\"max_devices\":4294967296,\"devices\":[{\"x\":{\"y\":1},\"public_key\":\"k\",\"name\":"
      "\"n\","
      "\"address\":\"a\",\"this_device\":true}]}");
  ASSERT_TRUE(r) << r.error();
  const AccountView& v = *r->get<AccountView>();
  EXPECT_EQ(v.number, "not checked");
  EXPECT_EQ(v.paid_until, 9007199254740993ull);
  EXPECT_EQ(v.max_devices, 4294967296ull);
  // Neither field is in the line; both must come out as their defaults.
  EXPECT_FALSE(v.lifetime);
  EXPECT_TRUE(v.dedicated_ips.empty());
  ASSERT_EQ(v.devices.size(), 1u);
  EXPECT_TRUE(v.devices[0].this_device);

  // The expected texts end without a position, as the members are read after the object has ended.
  // The rows also separate absent from null: "lifetime" and "dedicated_ips" may be missing, but a
  // null in their place is refused.
  struct Case {
    const char* members;
    const char* message;
  } cases[] = {
      {"\"number\":\"n\",\"paid_until\":1,\"max_devices\":1", "missing field `devices`"},
      {"\"number\":\"n\",\"max_devices\":1", "missing field `paid_until`"},
      {"\"number\":\"n\",\"paid_until\":1,\"max_devices\":1,\"devices\":[],\"dedicated_ips\":null",
       "invalid type: null, expected a sequence"},
      {"\"number\":\"n\",\"paid_until\":1,\"max_devices\":1,\"devices\":[],\"lifetime\":null",
       "invalid type: null, expected a boolean"},
      {"\"number\":\"n\",\"paid_until\":1,\"max_devices\":1,\"devices\":[{\"public_key\":\"k\","
       "\"name\":\"n\",\"address\":\"a\"}]",
       "missing field `this_device`"},
      {"\"number\":\"n\",\"paid_until\":\"1\",\"max_devices\":1,\"devices\":[]",
       "invalid type: string \"1\", expected an unsigned 64-bit integer"},
      {"\"number\":\"n\",\"paid_until\":1,\"max_devices\":1,\"devices\":[],\"dedicated_ips\":[["
       "\"ip\",\"srv\"]]",
       "invalid length 2, expected struct DedicatedIp with 3 elements"},
  };
  // The count is the position of the first field that may not be left off: "lifetime" may be,
  // "max_devices" after it may not.
  EXPECT_EQ(refusal("[\"account\",\"n\",1]"),
            "invalid length 3, expected struct AccountView with 6 elements");
  // One element more than above, yet the same 3: number, paid_until and lifetime come before
  // max_devices, which is the field that is missing in both lines.
  EXPECT_EQ(refusal("[\"account\",\"n\",1,false]"),
            "invalid length 3, expected struct AccountView with 6 elements");
  for (const auto& c : cases) EXPECT_EQ(account_refusal(c.members), c.message) << c.members;
}

TEST(IpcRecords, InvoiceOptionalTail) {
  auto r = decode<Response>(
      "{\"result\":\"invoice\",\"id\":\"i\",\"plan\":\"p\",\"method\":\"m\",\"state\":\"paid\"}");
  ASSERT_TRUE(r) << r.error();
  // With the tail left off, the pay page is empty and the expiry is 0. An explicit null for
  // "expires" is refused further down, so 0 stands only for an absent one.
  EXPECT_EQ(*r->get<Invoice>(), (Invoice{"i", "p", "m", "paid", std::nullopt, 0}));
  EXPECT_EQ(invoice_refusal("\"id\":\"i\",\"plan\":\"p\",\"method\":\"m\""),
            "missing field `state`");
  EXPECT_EQ(invoice_refusal(
                "\"id\":\"i\",\"plan\":\"p\",\"method\":\"m\",\"state\":\"s\",\"expires\":null"),
            "invalid type: null, expected an unsigned 64-bit integer");
  // The array form may leave off the pay page and the expiry, nothing else.
  auto arr = decode<Response>("[\"invoice\",\"i\",\"p\",\"m\",\"s\"]");
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->get<Invoice>()->pay_url, std::nullopt);
  // The state is missing here, and three fields come before it, hence length 3.
  EXPECT_EQ(refusal("[\"invoice\",\"i\",\"p\",\"m\"]"),
            "invalid length 3, expected struct Invoice with 6 elements");
}

TEST(IpcRecords, LocationWithoutMetadata) {
  Status s;
  s.locations = {{"x", std::nullopt, std::nullopt, std::nullopt}};
  std::string line = encode(Response{s});
  // Empty fields are written as null and not dropped, so each location shows all four keys.
  EXPECT_NE(line.find("{\"id\":\"x\",\"country\":null,\"city\":null,\"country_code\":null}"),
            std::string::npos);
  auto back = decode<Response>(line);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get<Status>()->locations, s.locations);

  auto bare = decode<Response>(
      "{\"result\":\"status\",\"state\":\"connected\",\"protocol\":\"wireguard\",\"blocking\":"
      "false,"
      "\"kill_switch\":false,\"simulated\":false,\"locations\":[{\"id\":\"x\"},[\"y\",\"C\",\"c\"]]"
      "}");
  ASSERT_TRUE(bare) << bare.error();
  // The object form with only an id equals the location that was written with nulls: for these
  // fields, absent and null read the same.
  EXPECT_EQ(bare->get<Status>()->locations[0], s.locations[0]);
  // Objects and arrays may be mixed within one list. This array stops after three of four
  // elements, which leaves the country code empty.
  EXPECT_EQ(bare->get<Status>()->locations[1], (Location{"y", "C", "c", std::nullopt}));
  // Only the country code may be left off the array form.
  auto short_array = decode<Response>(
      "{\"result\":\"status\",\"state\":\"connected\",\"protocol\":\"wireguard\",\"blocking\":"
      "false,"
      "\"kill_switch\":false,\"simulated\":false,\"locations\":[[\"y\",\"C\"]]}");
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error(), "invalid length 2, expected struct Location with 4 elements");
}

TEST(IpcRecords, ComingCountriesFileIsReadDirectly) {
  std::vector<Country> list{{"JP", "Japan"}, {"BR", "Brazil"}};
  std::string line = encode(list);
  // The list stands alone, with no "result" tag around it, but still ends in a line feed.
  EXPECT_EQ(line, "[{\"code\":\"JP\",\"name\":\"Japan\"},{\"code\":\"BR\",\"name\":\"Brazil\"}]\n");
  auto back = decode<std::vector<Country>>(line);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, list);
  auto arrays = decode<std::vector<Country>>("[[\"JP\",\"Japan\"]]");
  ASSERT_TRUE(arrays);
  EXPECT_EQ((*arrays)[0], list[0]);
  // On its own a record's faults carry their position.
  auto bad = decode<std::vector<Country>>("[[\"JP\"]]");
  ASSERT_FALSE(bad);
  // Column 7 is the bracket that closes the inner array: the outer and inner opening brackets take
  // columns 1 and 2, and "JP" with its quotes takes 3 to 6.
  EXPECT_EQ(bad.error(),
            "invalid length 1, expected struct Country with 2 elements at line 1 column 7");
  auto not_list = decode<std::vector<Country>>("{}");
  ASSERT_FALSE(not_list);
  // The type is judged from a peek, before a character is consumed, so the column is 0.
  EXPECT_EQ(not_list.error(), "invalid type: map, expected a sequence at line 1 column 0");
}

}  // namespace
}  // namespace vexo::ipc
