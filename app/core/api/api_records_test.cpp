// Reading the account and price records: declared order, presences, widths and nesting.
#include <gtest/gtest.h>

#include "app/core/api/api.h"

namespace vexo::api {
namespace {

// A parse that succeeds gives "(read)", so a document that should have been refused shows up as a
// plain text mismatch.
template <class T>
std::string error_of(std::string_view text) {
  auto r = json::parse<T>(text);
  return r ? "(read)" : r.error();
}

TEST(AccountRecords, SignedInNumberIsOptional) {
  auto a = json::parse<SignedIn>(R"({"token":"t","paid_until":5})");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, (SignedIn{"t", 5, std::nullopt}));
  // Null counts as absent for an optional member, and the members may come in a different order
  // from the struct.
  auto b = json::parse<SignedIn>(R"({"number":null,"paid_until":5,"token":"t"})");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(*b, (SignedIn{"t", 5, std::nullopt}));
  auto c = json::parse<SignedIn>(R"(["t",5])");  // the array form may leave the number off
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(*c, (SignedIn{"t", 5, std::nullopt}));
}

TEST(AccountRecords, AccountInfoDefaults) {
  // The unknown member `x` is skipped together with its nested value. `lifetime` and
  // `dedicated_ips` are missing and take their defaults, false and an empty list.
  auto a =
      json::parse<AccountInfo>(R"({"paid_until":1,"max_devices":5,"devices":[],"x":{"y":[1]}})");
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(*a, (AccountInfo{1, false, 5, {}, {}}));

  // The numbers sit just past common limits: the largest 64-bit value, 2^32 for a field that must
  // be wider than 32 bits, and 2^53 + 1, which a `double` cannot hold exactly. A reader that went
  // through floating point would return 9007199254740992 for the last.
  auto b = json::parse<AccountInfo>(
      R"({"paid_until":18446744073709551615,"lifetime":true,"max_devices":4294967296,)"
      R"("devices":[{"public_key":"k","address":"10.0.0.2","name":"mac"}],)"
      R"("dedicated_ips":[{"ip":"1.2.3.4","server":"se1","until":9007199254740993}]})");
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(b->paid_until, UINT64_MAX);
  EXPECT_EQ(b->max_devices, 4294967296u);
  EXPECT_EQ(b->devices, (std::vector<Device>{{"k", "10.0.0.2", "mac"}}));
  EXPECT_EQ(b->dedicated_ips, (std::vector<DedicatedIp>{{"1.2.3.4", "se1", 9007199254740993u}}));
}

TEST(AccountRecords, RefusalsNameTheField) {
  // The reader's exact texts; the position is where reading stopped.
  EXPECT_EQ(
      error_of<AccountInfo>(R"({"paid_until":1,"lifetime":null,"max_devices":1,"devices":[]})"),
      "invalid type: null, expected a boolean at line 1 column 31");
  // A member that may be missing still may not be null; only optional ones accept that. Column 65
  // is the last letter of `null`.
  EXPECT_EQ(error_of<AccountInfo>(
                R"({"paid_until":1,"max_devices":1,"devices":[],"dedicated_ips":null})"),
            "invalid type: null, expected a sequence at line 1 column 65");
  // For a bad number the column is that of its last character: the minus sign is at 27 and the
  // digit at 28.
  EXPECT_EQ(error_of<SignedIn>(R"({"token":"t","paid_until":-1})"),
            "invalid value: integer `-1`, expected an unsigned 64-bit integer at line 1 column 28");
  // `1.0` is refused although its value is whole: the form of the number decides, not its value.
  EXPECT_EQ(error_of<SignedIn>(R"({"token":"t","paid_until":1.0})"),
            "invalid type: floating point `1.0`, expected an unsigned 64-bit integer at line 1 "
            "column 29");
  // The repeated key is refused as soon as it has been read, at its closing quote in column 22,
  // even though both values are equal.
  EXPECT_EQ(error_of<Rotated>(R"({"number":"1","number":"1","token":"t"})"),
            "duplicate field `number` at line 1 column 22");
  EXPECT_EQ(error_of<Device>("{}"), "missing field `public_key` at line 1 column 2");
  EXPECT_EQ(error_of<AccountInfo>("{}"), "missing field `paid_until` at line 1 column 2");
  EXPECT_EQ(error_of<Rotated>("{}"), "missing field `number` at line 1 column 2");
  // The position belongs to the inner object: column 75 is the brace that closes the device, not
  // the end of the document.
  EXPECT_EQ(error_of<AccountInfo>(
                R"({"paid_until":1,"max_devices":1,"devices":[{"public_key":"k","address":"a"}]})"),
            "missing field `name` at line 1 column 75");
  // The message gives the full count of 3 fields, although two elements are enough when the
  // optional number is left off.
  EXPECT_EQ(error_of<SignedIn>(R"(["t"])"),
            "invalid length 1, expected struct SignedIn with 3 elements at line 1 column 5");
  EXPECT_EQ(error_of<AccountInfo>(R"("x")"),
            "invalid type: string \"x\", expected struct AccountInfo at line 1 column 3");
  // White space after the value is accepted: the object ends at column 28, the space is 29, and
  // reading fails at the `x` in column 30.
  EXPECT_EQ(error_of<SignedIn>(R"({"token":"t","paid_until":1} x)"),
            "trailing characters at line 1 column 30");
}

// A full list with a few twists: the lifetime price is the 32-bit maximum, `extra_device` lacks
// `max_per_payment`, and `dedicated_ip` puts `servers` before `id`, against the declared order.
constexpr const char kPlans[] =
    R"({"currency":"EUR","plans":[{"id":"m1","months":1,"price_cents":499}],)"
    R"("lifetime":{"price_cents":4294967295,"cap":100,"left":7},"methods":["oxapay"],)"
    R"("addons":{"base_devices":5,"pack":{"id":"p","devices":5,"days":30,"price_cents":199},)"
    R"("extra_device":{"days":30,"price_cents":99},)"
    R"("dedicated_ip":{"servers":["se1"],"id":"d","days":30,"price_cents":299}}})";

TEST(PriceRecords, ReadsTheWholeList) {
  auto plans = json::parse<Plans>(kPlans);
  ASSERT_TRUE(plans.ok()) << plans.error();
  EXPECT_EQ(plans->currency, "EUR");
  EXPECT_EQ(plans->plans, (std::vector<Plan>{{"m1", 1, 499}}));
  EXPECT_EQ(plans->lifetime, (Lifetime{4294967295u, 100, 7}));
  EXPECT_EQ(plans->methods, std::vector<std::string>{"oxapay"});
  ASSERT_TRUE(plans->addons);
  EXPECT_EQ(plans->addons->pack, (DevicePack{"p", 5, 30, 199}));
  EXPECT_EQ(plans->addons->extra_device, (ExtraDevice{30, 99, 0}));  // max_per_payment defaults
  // Compares an optional with a plain record, so an empty optional fails here without a separate
  // check.
  EXPECT_EQ(plans->addons->dedicated_ip, (DedicatedIpOffer{"d", 30, 299, {"se1"}}));
}

TEST(PriceRecords, OptionalAndDefaultedParts) {
  // The closing brace is left off so that each case can append further members before it ends the
  // object.
  const std::string base =
      R"({"currency":"EUR","plans":[],"lifetime":{"price_cents":1,"cap":1,"left":1})";
  auto bare = json::parse<Plans>(base + "}");
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_TRUE(bare->methods.empty());
  EXPECT_FALSE(bare->addons);
  auto null_addons = json::parse<Plans>(base + R"(,"addons":null})");
  ASSERT_TRUE(null_addons.ok());
  EXPECT_FALSE(null_addons->addons);
  auto no_ip = json::parse<Plans>(
      base +
      R"(,"addons":{"base_devices":1,"pack":{"id":"p","devices":1,"days":1,"price_cents":1},)"
      R"("extra_device":{"days":1,"price_cents":1,"max_per_payment":3},"dedicated_ip":null}})");
  ASSERT_TRUE(no_ip.ok()) << no_ip.error();
  EXPECT_FALSE(no_ip->addons->dedicated_ip);
  EXPECT_EQ(no_ip->addons->extra_device.max_per_payment, 3u);
}

TEST(PriceRecords, Refusals) {
  EXPECT_EQ(error_of<Plans>("{}"), "missing field `currency` at line 1 column 2");
  // A missing member is noticed once the object closes, so the column is that of the final brace,
  // 29 here.
  EXPECT_EQ(error_of<Plans>(R"({"currency":"EUR","plans":[]})"),
            "missing field `lifetime` at line 1 column 29");
  // A required member that is null is a type error, not a missing field, and is reported where the
  // null ends.
  EXPECT_EQ(error_of<Plans>(R"({"currency":"EUR","plans":[],"lifetime":null})"),
            "invalid type: null, expected struct Lifetime at line 1 column 44");
  EXPECT_EQ(
      error_of<Plans>(
          R"({"currency":"EUR","plans":[],"lifetime":{"price_cents":1,"cap":1,"left":1},"methods":null})"),
      "invalid type: null, expected a sequence at line 1 column 89");
  // One past the 32-bit maximum; the column is that of the last digit.
  EXPECT_EQ(error_of<Plan>(R"({"id":"a","months":1,"price_cents":4294967296})"),
            "invalid value: integer `4294967296`, expected an unsigned 32-bit integer at line 1 "
            "column 45");
  // Prices are whole cents, so an amount written with a decimal point is refused, not rounded.
  EXPECT_EQ(error_of<Plan>(R"({"id":"a","months":1,"price_cents":9.99})"),
            "invalid type: floating point `9.99`, expected an unsigned 32-bit integer at line 1 "
            "column 39");
  // Reading stops at the brace that closes the faulty plan in column 53, before `lifetime` is
  // reached.
  EXPECT_EQ(error_of<Plans>(R"({"currency":"EUR","plans":[{"id":"a","price_cents":1}],)"
                            R"("lifetime":{"price_cents":1,"cap":1,"left":1}})"),
            "missing field `months` at line 1 column 53");
  EXPECT_EQ(error_of<ExtraDevice>(R"({"max_per_payment":1})"),
            "missing field `days` at line 1 column 21");
  EXPECT_EQ(error_of<DedicatedIpOffer>(R"({"servers":[],"price_cents":1,"days":1})"),
            "missing field `id` at line 1 column 39");
}

}  // namespace
}  // namespace vexo::api
