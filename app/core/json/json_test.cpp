// The reader and writer on their own: syntax, numbers, strings, records read directly.
#include <gtest/gtest.h>

#include "app/core/ipc/ipc.h"
#include "app/core/json/json.h"

namespace vexo::json {
namespace {

using ipc::Country;
using ipc::Location;

// Folds both outcomes into one string, so a table can compare a success and a failure with the
// same EXPECT_EQ; "(read)" stands for a text that was accepted.
std::string error_of(Result<Country, std::string> r) {
  return r ? "(read)" : r.error();
}

TEST(JsonReader, SyntaxFailuresCarryTheirPosition) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{\"code\":", "EOF while parsing a value at line 1 column 8"},
      {"{\"code\"", "EOF while parsing an object at line 1 column 7"},
      {"{\"code\":\"A", "EOF while parsing a string at line 1 column 10"},
      {"[\"A\"", "EOF while parsing a list at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"{\"code\":tru}", "expected ident at line 1 column 12"},
      {"{\"code\":nul", "EOF while parsing a value at line 1 column 11"},
      {"{\"code\" \"A\"}", "expected `:` at line 1 column 9"},
      {"{\"code\":\"A\" \"name\"}", "expected `,` or `}` at line 1 column 13"},
      {"[\"A\" \"B\"]", "expected `,` or `]` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"code\":\"A\",}", "trailing comma at line 1 column 13"},
      {"[\"A\",]", "trailing comma at line 1 column 6"},
      {"{\"code\":\"\\x\"}", "invalid escape at line 1 column 11"},
      {"{\"code\":\"\\u12G4\"}", "invalid escape at line 1 column 14"},
      {"{\"code\":\"\\uDC00\"}", "lone leading surrogate in hex escape at line 1 column 15"},
      {"{\"code\":\"\\uD800\\u0041\"}", "lone leading surrogate in hex escape at line 1 column 21"},
      {"{\"code\":\"\\uD800x\"}", "unexpected end of hex escape at line 1 column 16"},
      {"{\"code\":\"\\uD800\\x\"}", "unexpected end of hex escape at line 1 column 17"},
      {"{\"code\":\"\\uD800", "EOF while parsing a string at line 1 column 15"},
      {"{\"code\":\"\\uD800\\", "EOF while parsing a string at line 1 column 16"},
      {"{\"code\":\"\\u12", "EOF while parsing a string at line 1 column 13"},
      {"{\"code\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {"{\"code\":\"\xff\"}", "invalid unicode code point at line 1 column 10"},
      {"{\"x\":01}", "invalid number at line 1 column 7"},
      {"{\"x\":-}", "invalid number at line 1 column 7"},
      {"{\"x\":1.}", "invalid number at line 1 column 8"},
      {"{\"x\":1e}", "invalid number at line 1 column 8"},
      {"{\"x\":1e999}", "number out of range at line 1 column 10"},
      {"{\"x\":-1e999}", "number out of range at line 1 column 11"},
      {"{\"code\":\"A\",\"name\":\"B\"} x", "trailing characters at line 1 column 25"},
      {"{\"code\":\"A\",\n\"name\":\"B\"\n}\n\n]", "trailing characters at line 5 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(parse<Country>(c.text)), c.message) << c.text;
}

// Too small and too large are treated differently: a number too close to zero for a double is
// accepted, while one too big for it is an error, even in a member that is skipped.
TEST(JsonReader, NumbersBeyondADoubleAreTooLargeOrZeroByTheirMagnitude) {
  auto with_x = [](const std::string& number) {
    return error_of(parse<Country>("{\"code\":\"A\",\"name\":\"B\",\"x\":" + number + "}"));
  };
  // With 400 zeros after the point a number is far below the smallest positive double, about
  // 4.9e-324; with 400 zeros after a 1 it is far above the largest, about 1.8e308.
  const std::string zeros(400, '0');
  EXPECT_EQ(with_x("1e-400"), "(read)");
  EXPECT_EQ(with_x("-0.0" + zeros + "1"), "(read)");
  EXPECT_EQ(with_x("0." + zeros + "1e-10"), "(read)");
  // A negative exponent does not make a huge number small.
  const std::string huge = "1" + zeros + "e-1";
  // The text before the number is 27 bytes long, so the column is that of the number's last
  // character. Here `huge` has 404 characters and the error is at column 431; its value is 1e399,
  // still too large after the exponent is applied.
  EXPECT_EQ(with_x(huge),
            "number out of range at line 1 column " + std::to_string(27 + huge.size()));
  // The leading zeros take only four powers of ten off the exponent, so the value stays out of
  // range. The number is 12 characters long, and 27 + 12 = 39.
  EXPECT_EQ(with_x("0.0001e99999"), "number out of range at line 1 column 39");
}

TEST(JsonReader, RecursionLimitCountsTheOutermost) {
  // An unknown member may hold anything, so the depth is the only bound on nesting.
  auto nested = [](int depth) {
    std::string s = "{\"code\":\"A\",\"name\":\"B\",\"x\":";
    // The object itself is the first level, so only `depth - 1` brackets are added to reach
    // `depth`.
    s += std::string(static_cast<size_t>(depth - 1), '[') +
         std::string(static_cast<size_t>(depth - 1), ']') + "}";
    return s;
  };
  EXPECT_TRUE(parse<Country>(nested(127)));
  // Depth 128 needs 127 brackets inside the object, and the last of these is refused. It stands
  // right after the 27 bytes of prefix, at column 154.
  EXPECT_EQ(error_of(parse<Country>(nested(128))),
            "recursion limit exceeded at line 1 column " + std::to_string(27 + 127));
  // The same limit holds for a request decoded through ipc. The prefix is 5 bytes here, so the
  // 127th bracket is at column 132; the reader stops there and never gets to the missing closing
  // brackets, which would give an EOF error.
  auto deep = ipc::decode<ipc::Request>("{\"x\":" + std::string(100000, '['));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 132");
}

// The column shows when each check is made. A missing field is known only at the closing brace, a
// duplicate already at the end of the second key (column 18, before its value), and a wrong length
// only after the array has been counted to its end, so three elements are reported as 3 and not as
// "more than 2".
TEST(JsonReader, DirectRecordFailuresComeAtOnceWithPosition) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"{}", "missing field `code` at line 1 column 2"},
      {"{\"name\":\"B\"}", "missing field `code` at line 1 column 12"},
      {"{\"code\":\"A\",\"code\":\"A\",\"name\":\"B\"}",
       "duplicate field `code` at line 1 column 18"},
      {"{\"code\":5,\"name\":\"B\"}",
       "invalid type: integer `5`, expected a string at line 1 column 9"},
      // A wrong value stops the reading before later syntax faults are seen.
      {"{\"code\":null,", "invalid type: null, expected a string at line 1 column 12"},
      {"\"AT\"", "invalid type: string \"AT\", expected struct Country at line 1 column 4"},
      {"[\"AT\"]", "invalid length 1, expected struct Country with 2 elements at line 1 column 6"},
      {"[\"AT\",\"B\",3]",
       "invalid length 3, expected struct Country with 2 elements at line 1 column 12"},
      {"{\"code\":[1],\"name\":\"B\"}",
       "invalid type: sequence, expected a string at line 1 column 8"},
      // A container of the wrong type is refused before its bracket is read.
      {"{\"name\":\"B\",\n\"code\":{}}", "invalid type: map, expected a string at line 2 column 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(parse<Country>(c.text)), c.message) << c.text;
}

// A repeated unknown member is no error, unlike a repeated declared one: `x` comes twice here,
// once with every kind of JSON value nested in it. The declared members may come in any order.
TEST(JsonReader, UnknownMembersAreSkippedWhateverTheyHold) {
  auto c = parse<Country>(
      " {\"x\":{\"a\":[1,-2,3.5e3,true,null,\"\\u00e9\"]},\"name\":\"Austria\",\"x\":0,"
      "\"code\":\"AT\"} \n");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(*c, (Country{"AT", "Austria"}));
  // A record can also be given as an array, its values matched to the fields by declared order
  // instead of by name.
  auto arr = parse<Country>("[\"AT\",\"Austria\"]");
  ASSERT_TRUE(arr);
  EXPECT_EQ(*arr, (Country{"AT", "Austria"}));
}

TEST(JsonReader, StringsUnescapeToUtf8) {
  auto c = parse<Country>(
      "{\"code\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\",\"name\":\"\\u00e9\\u20ac\\ud83d\\ude00 "
      "\xc3\xa9\"}");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->code, "\"\\/\b\f\n\r\t");
  // The escapes give two, three and four bytes of UTF-8. The last is a surrogate pair: 0xD83D adds
  // 0x3D << 10 and 0xDE00 adds 0x200 to 0x10000, which makes U+1F600. The final character was
  // never escaped and passes through unchanged.
  EXPECT_EQ(c->name, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 \xc3\xa9");
  // Escaped keys match like plain ones.
  auto k = parse<Country>("{\"\\u0063ode\":\"A\",\"name\":\"B\"}");
  ASSERT_TRUE(k) << k.error();
  EXPECT_EQ(k->code, "A");
}

// The value must not go through a double: 9007199254740993 is 2^53 + 1 and would come back as
// ...992. One above the 64-bit maximum no longer fits an integer and is described as floating
// point, as is `-0`, since an integer cannot hold a negative zero.
TEST(JsonReader, IntegersAreReadExactlyWithinTheirWidth) {
  struct Case {
    const char* expires;
    std::optional<uint64_t> want;
    const char* message;
  } cases[] = {
      {"0", 0, ""},
      {"9007199254740993", 9007199254740993ull, ""},  // above 2^53
      {"18446744073709551615", 18446744073709551615ull, ""},
      {"18446744073709551616",
       {},
       "invalid type: floating point `18446744073709551616.0`, expected an unsigned 64-bit "
       "integer"},
      {"-1", {}, "invalid value: integer `-1`, expected an unsigned 64-bit integer"},
      {"-0", {}, "invalid type: floating point `-0.0`, expected an unsigned 64-bit integer"},
      {"1.0", {}, "invalid type: floating point `1.0`, expected an unsigned 64-bit integer"},
      {"1e3", {}, "invalid type: floating point `1000.0`, expected an unsigned 64-bit integer"},
      {"\"5\"", {}, "invalid type: string \"5\", expected an unsigned 64-bit integer"},
      {"true", {}, "invalid type: boolean `true`, expected an unsigned 64-bit integer"},
  };
  for (const auto& c : cases) {
    // The other members are filled with valid strings, so `expires` alone decides the result.
    std::string text =
        "{\"id\":\"i\",\"plan\":\"p\",\"method\":\"m\",\"state\":\"s\",\"expires\":" +
        std::string(c.expires) + "}";
    auto r = parse<api::Invoice>(text);
    if (c.want) {
      ASSERT_TRUE(r) << c.expires << ": " << r.error();
      EXPECT_EQ(r->expires, *c.want);
    } else {
      ASSERT_FALSE(r) << c.expires;
      // Only the start of the message is compared, because the column at its end varies with the
      // length of the literal; the last check just asks that a position is there.
      std::string prefix(c.message);
      EXPECT_EQ(r.error().substr(0, prefix.size()), prefix) << c.expires;
      EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos);
    }
  }
}

TEST(JsonWriter, EscapesAsTheProtocolSays) {
  std::string out;
  append_quoted(out, "q\"b\\ \b\t\n\f\r \x01\x1f \xc3\xa9/");
  EXPECT_EQ(out, "\"q\\\"b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f \xc3\xa9/\"");
}

TEST(JsonWriter, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  std::string out;
  // A stray byte, an overlong "/", a surrogate, a truncated sequence; valid text stays as it is.
  append_quoted(out, "a\xff b\xC0\xAF c\xED\xA0\x80 \xF0\x9F\x98\x80\xE2\x82");
  // There is one replacement for each refused byte, not for each broken sequence: one for FF, two
  // for C0 AF, three for the surrogate ED A0 80 and two for the truncated E2 82.
  EXPECT_EQ(out, "\"a" + replacement + " b" + replacement + replacement + " c" + replacement +
                     replacement + replacement + " \xF0\x9F\x98\x80" + replacement + replacement +
                     "\"");
  // So what the daemon writes is always a line the client can read.
  auto back = parse<Country>(to_string(Country{"A\xff", "\xC3"}));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, (Country{"A" + replacement, replacement}));
}

TEST(JsonWriter, RecordsInDeclaredOrderWithNoneAsNull) {
  // An absent optional keeps its key and is written as null, so the object has the same members
  // whatever is set.
  EXPECT_EQ(to_string(Location{"at-vie", std::nullopt, std::nullopt, std::nullopt}),
            "{\"id\":\"at-vie\",\"country\":null,\"city\":null,\"country_code\":null}");
  std::vector<Country> list{{"AT", "Austria"}, {"CH", "Switzerland"}};
  EXPECT_EQ(to_string(list),
            "[{\"code\":\"AT\",\"name\":\"Austria\"},{\"code\":\"CH\",\"name\":\"Switzerland\"}]");
}

TEST(JsonReader, StringMemberFindsTheErrorText) {
  EXPECT_EQ(string_member("{\"error\":\"no such account\"}", "error"), "no such account");
  EXPECT_EQ(string_member(" {\"a\":[1],\"error\":\"x\\ny\"} ", "error"), "x\ny");
  // The last of several equal names wins here, whereas reading a record refuses the second one.
  EXPECT_EQ(string_member("{\"error\":\"a\",\"error\":\"b\"}", "error"), "b");
  EXPECT_EQ(string_member("{\"error\":5}", "error"), std::nullopt);
  // The whole text has to be valid: a string already found is given up when something follows the
  // object.
  EXPECT_EQ(string_member("{\"error\":\"x\"} trailing", "error"), std::nullopt);
  EXPECT_EQ(string_member("<html>", "error"), std::nullopt);
  EXPECT_EQ(string_member("[\"error\"]", "error"), std::nullopt);
}

}  // namespace
}  // namespace vexo::json
