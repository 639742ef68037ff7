/*
 * Pins which host names dns::valid_host accepts, using one table of names and expected answers.
 */
#include <gtest/gtest.h>

#include "daemon/dns/dns.h"

namespace vexo {
namespace {

TEST(ValidHost, Table) {
  // Length counts for the whole name: 251 letters plus ".b" make 253 and pass, while 254 fails.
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

}  // namespace
}  // namespace vexo
