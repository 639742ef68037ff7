// The account module's text operations: base64, path-segment keys, server checks, coming countries.
#include <gtest/gtest.h>

#include "app/core/api/api.h"

namespace vexo::api {
namespace {

// Pins down the exact results of the account module's text functions, with literal inputs and
// expected texts and without any network. The server tests start from good_server, whose fields
// all pass, and change what each case is about, so a failure points at that change. Failure texts
// are compared whole, which fixes both their wording and the order of the checks. Limits are tried
// on both sides, such as 64 and 65 bytes for a city or 15 and 16 for an id.
std::string bytes_text(const std::optional<std::vector<uint8_t>>& bytes) {
  // A refusal has to look different from a successful decode to nothing, which "" and "Y===" both
  // give.
  if (!bytes) return "(refused)";
  return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, DecodesByItsOwnRules) {
  struct Case {
    const char* input;
    const char* decoded;  // "(refused)" when refused
  } cases[] = {
      {"", ""},
      {"aGVsbG8=", "hello"},
      {"aGVs\nbG8=", "hello"},              // line breaks anywhere are skipped
      {" a G\tV s\r\nb\fG 8 = ", "hello"},  // so are spaces, tabs, form feeds
      {"aGVs\vbG8=", "(refused)"},          // a vertical tab is not skipped
      {"aGVsbG8", "(refused)"},             // 7 characters
      {"YQ==", "a"},                        // "==" gives one byte
      {"YWI=", "ab"},
      {"YQ==YWI=", "aab"},  // a padded group may stand before more groups
      {"====", "(refused)"},
      {"Y===", ""},           // three "=" yield nothing
      {"YQ=a", "(refused)"},  // nothing but "=" after "="
      {"YQ-=", "(refused)"},  // outside the alphabet
      {"YQ_=", "(refused)"},
      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& c : cases) {
    // The input is printed with a failure because the rows have no names of their own.
    EXPECT_EQ(bytes_text(base64_decode(c.input)), c.decoded) << "input: " << c.input;
  }
}

TEST(Base64, EncodesStandardPaddedText) {
  EXPECT_EQ(base64_encode(std::string_view("")), "");
  EXPECT_EQ(base64_encode(std::string_view("a")), "YQ==");
  EXPECT_EQ(base64_encode(std::string_view("ab")), "YWI=");
  EXPECT_EQ(base64_encode(std::string_view("abc")), "YWJj");
  EXPECT_EQ(base64_encode(std::string_view("\xfb\xff\xbf")), "+/+/");
  // Every byte value occurs once. As 256 is 85 groups of three and one byte over, the encoded text
  // also ends in "==", so the round trip covers padding too.
  std::vector<uint8_t> all(256);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
}

TEST(EncodeKey, PercentEncodesEverythingOutsideTheUnreservedSet) {
  // The characters that base64 adds to letters and digits, "+", "/" and "=", are all escaped, so a
  // key containing "/" does not split into two path segments.
  EXPECT_EQ(encode_key("ab+c/d=="), "ab%2Bc%2Fd%3D%3D");
  EXPECT_EQ(encode_key("AZaz09-._~"), "AZaz09-._~");
  // Whatever a caller passes stays one path segment: no space, CR, LF, "?" or "#" survives.
  EXPECT_EQ(encode_key("a b\r\nHost: x?#%"), "a%20b%0D%0AHost%3A%20x%3F%23%25");
  // Escaping works on bytes, not characters: the two UTF-8 bytes of one accented letter give two
  // escapes.
  EXPECT_EQ(encode_key("\xc3\xa9"), "%C3%A9");
}

Server good_server() {
  Server s;
  s.id = "se-sto-1";
  s.country = "Sweden";
  s.country_code = "SE";
  s.city = "Stockholm";
  s.host = "185.65.135.2";
  s.port = 51820;
  // 32 bytes encode to 44 characters, the one length valid_key accepts.
  s.public_key = base64_encode(std::string(32, 'k'));
  s.dns = "10.64.0.1";
  return s;
}

TEST(ServerValidate, AcceptsAGoodServer) {
  EXPECT_TRUE(good_server().validate().ok());
  Server v6 = good_server();
  v6.host = "2a03:1b20:1:f011::a01f";
  v6.plain_dns = "::1";
  v6.port = 65535;
  // Exactly at the limit of 64 bytes; the "city 65 bytes" case below is the first length refused.
  v6.city = std::string(64, 'c');
  v6.country =
      "Cote\xc2\xa0"
      "d'Ivoire";  // a no-break space is not a control character
  EXPECT_TRUE(v6.validate().ok());
}

TEST(ServerValidate, NamesTheFirstBadField) {
  // The change is a plain function pointer, which works because none of the lambdas captures
  // anything.
  struct Case {
    const char* what;
    void (*change)(Server&);
    const char* text;
  } cases[] = {
      {"id too long", [](Server& s) { s.id = "abcdefghijklmnop"; },
       "server \"abcdefghijklmnop\": bad id"},
      {"id underscore", [](Server& s) { s.id = "se_1"; }, "server \"se_1\": bad id"},
      {"id non-ASCII", [](Server& s) { s.id = "s\xc3\xa9"; }, "server \"s\xc3\xa9\": bad id"},
      {"id empty", [](Server& s) { s.id = ""; }, "server \"\": bad id"},
      {"id escaped",
       [](Server& s) {
         s.id = "a\"b\\c\td\r\n\0";
         // Assigning a literal stops at its first NUL, so the \0 written above is not stored and
         // has to be appended here.
         s.id.push_back('\0');
       },
       "server \"a\\\"b\\\\c\\td\\r\\n\\0\": bad id"},
      {"id C1 control",
       [](Server& s) {
         // The literal is split because a hex escape takes every hex digit that follows it:
         // "\x85b" in one piece would read the b as part of the number.
         s.id =
             "a\xc2\x85"
             "b\x1b";
       },
       "server \"a\\u{85}b\\u{1b}\": bad id"},
      {"host name", [](Server& s) { s.host = "vpn.example"; }, "server \"se-sto-1\": bad address"},
      // A NUL does not end an address: what follows it is still part of the text.
      {"host with NUL", [](Server& s) { s.host = std::string("1.2.3.4\0x", 9); },
       "server \"se-sto-1\": bad address"},
      {"resolver with NUL", [](Server& s) { s.ads_only_dns = std::string("::1\0", 4); },
       "server \"se-sto-1\": bad address"},
      {"host port", [](Server& s) { s.host = "1.2.3.4:51820"; },
       "server \"se-sto-1\": bad address"},
      {"host brackets", [](Server& s) { s.host = "[::1]"; }, "server \"se-sto-1\": bad address"},
      {"host zone", [](Server& s) { s.host = "fe80::1%eth0"; }, "server \"se-sto-1\": bad address"},
      {"dns", [](Server& s) { s.dns = "1.2.3"; }, "server \"se-sto-1\": bad address"},
      {"empty plain dns", [](Server& s) { s.plain_dns = ""; }, "server \"se-sto-1\": bad address"},
      {"short key", [](Server& s) { s.public_key.pop_back(); }, "server \"se-sto-1\": bad key"},
      {"31-byte key", [](Server& s) { s.public_key = base64_encode(std::string(31, 'k')); },
       "server \"se-sto-1\": bad key"},
      {"33-byte key", [](Server& s) { s.public_key = base64_encode(std::string(33, 'k')); },
       "server \"se-sto-1\": bad key"},
      {"city 65 bytes", [](Server& s) { s.city = std::string(65, 'c'); },
       "server \"se-sto-1\": bad name"},
      {"city tab", [](Server& s) { s.city = "Stock\tholm"; }, "server \"se-sto-1\": bad name"},
      {"city C1 control", [](Server& s) { s.city = "Stock\xc2\x85holm"; },
       "server \"se-sto-1\": bad name"},
      {"empty code", [](Server& s) { s.country_code = ""; }, "server \"se-sto-1\": bad name"},
      {"port 0", [](Server& s) { s.port = 0; }, "server \"se-sto-1\": bad port"},
      // Several faults: the checks run in order, so the address wins over key, name and port.
      {"order",
       [](Server& s) {
         // Three checks would fail here, yet the text names the address, because validate returns
         // at the first failure.
         s.host = "x";
         s.public_key = "";
         s.port = 0;
       },
       "server \"se-sto-1\": bad address"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh server, so a fault from one row cannot show up in the next.
    Server s = good_server();
    c.change(s);
    auto checked = s.validate();
    // The assertion has to stop the test here, since the next line reads an error that exists only
    // after a refusal.
    ASSERT_FALSE(checked.ok()) << c.what;
    EXPECT_EQ(checked.error(), c.text) << c.what;
  }
}

TEST(ServerValidate, AbsentResolversAreNotExamined) {
  Server s = good_server();
  s.blocking_dns = std::nullopt;
  s.ads_only_dns = std::nullopt;
  s.plain_dns = std::nullopt;
  EXPECT_TRUE(s.validate().ok());
  // Being optional excuses a resolver from being present, not from being an address.
  s.blocking_dns = "nonsense";
  EXPECT_FALSE(s.validate().ok());
}

TEST(ServerList, RefusesARepeatedIdAndKeepsOrder) {
  Server a = good_server(), b = good_server();
  // The two servers differ in nothing but the id, which shows that sharing a host and a key is
  // accepted.
  b.id = "se-sto-2";
  auto ok = check_server_list(List{{a, b}, {}});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->servers, (std::vector<Server>{a, b}));

  // The repeat is not next to its first occurrence, so comparing neighbours alone would miss it.
  auto twice = check_server_list(List{{a, b, a}, {}});
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), "server \"se-sto-1\" twice");
}

TEST(ComingCountries, KeepsOnlyWellFormedFirstCountries) {
  using ipc::Country;
  // 40 characters is the longest name allowed after trimming; the "NO" row has 41 and is refused.
  const std::string forty(40, 'n');
  const std::vector<Country> input = {
      {"DE", "Germany"},
      {"fr", "France"},                    // lower case
      {"ESP", "Spain"},                    // three letters
      {"A1", "Digit"},                     // a digit
      {"IT", "   "},                       // only spaces
      {"NO", std::string(41, 'n')},        // 41 characters
      {"PL", "  " + forty + " "},          // 40 characters once trimmed
      {"DE", "Germany again"},             // code already passed
      {"FI", "Fin\x01land"},               // control character
      {"JP", "\xe6\x97\xa5\xe6\x9c\xac"},  // 2 characters, 6 bytes
      {"FR", "France"},                    // "fr" above did not take the code
  };
  // The Polish name keeps its outer spaces, since trimming is used for measuring and not for the
  // result. The Japanese one shows that length is counted in code points.
  const std::vector<Country> expected = {{"DE", "Germany"},
                                         {"PL", "  " + forty + " "},
                                         {"JP", "\xe6\x97\xa5\xe6\x9c\xac"},
                                         {"FR", "France"}};
  EXPECT_EQ(coming_countries(input), expected);
}

TEST(ComingCountries, KeepsAtMostSixty) {
  std::vector<ipc::Country> input;
  // Three first letters with 26 second letters give 78 valid, distinct codes, 18 more than may
  // pass.
  for (char a = 'A'; a <= 'C'; ++a) {
    for (char b = 'A'; b <= 'Z'; ++b) input.push_back({std::string{a, b}, "Land"});
  }
  auto passed = coming_countries(input);
  ASSERT_EQ(passed.size(), 60u);
  // With no entry refused, the last one kept is the sixtieth input: AA to BZ fill 52 places, so
  // index 59 is "CH".
  EXPECT_EQ(passed.back().code, input[59].code);
}

TEST(ValidIdAndKey, MatchTheServerRules) {
  EXPECT_TRUE(valid_id("a-1"));
  EXPECT_TRUE(valid_id(std::string(15, 'x')));
  EXPECT_FALSE(valid_id(std::string(16, 'x')));
  EXPECT_FALSE(valid_id(""));
  EXPECT_TRUE(valid_key(base64_encode(std::string(32, '\xff'))));
  // Dropping the final "=" leaves 43 characters, which the length check refuses before any
  // decoding.
  EXPECT_FALSE(valid_key(base64_encode(std::string(32, '\xff')).substr(0, 43)));
  // 30 bytes encode to 40 characters without padding, so adding three gives 43 and the length
  // check refuses this one too.
  EXPECT_FALSE(valid_key(base64_encode(std::string(30, '\xff')) + "A=="));
}

}  // namespace
}  // namespace vexo::api
