#include <gtest/gtest.h>

#include "daemon/dns/dns.h"
#include "daemon/utf8.h"

namespace vexo {
namespace {

TEST(ValidHost, Table) {
  struct Case {
    std::string host;
    bool ok;
  } cases[] = {
      {"example.com", true},
      {"a.b", true},
      {"x_y.example-1.org", true},
      {"example.com.", true},
      {"", false},
      {"localhost", false},
      {"-a.com", false},
      {".a.com", false},
      {"a..com", false},
      {"Example.com", false},
      {"a b.com", false},
      {"a/b.com", false},
      {"\xC3\xA9.com", false},
      {std::string(251, 'a') + ".b", true},
      {std::string(252, 'a') + ".b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dns::valid_host(c.host), c.ok) << c.host;
}

TEST(Utf8, ValidAndLossy) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"plain", true, "plain"},
      {"\xC3\xA9", true, "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       false,
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x82", false, "\xEF\xBF\xBD"},  // cut short: one replacement
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::valid(c.bytes), c.valid);
    EXPECT_EQ(utf8::lossy(c.bytes), c.lossy);
  }
}

}  // namespace
}  // namespace vexo
