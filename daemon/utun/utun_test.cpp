#include "daemon/utun/utun.h"

#include <gtest/gtest.h>

namespace vexo::utun {
namespace {

TEST(UtunChoices, FreeInterface) {
  EXPECT_EQ(*free_interface("lo0 utun0 utun1 utun2 utun3 utun4 utun5 en0\n"), "utun6");
  EXPECT_EQ(*free_interface("utun0 utun1 utun2 utun3"), "utun4");
  EXPECT_EQ(*free_interface(""), "utun4");
  std::string all;
  for (int n = 4; n <= 255; ++n) all += "utun" + std::to_string(n) + (n % 7 ? " " : "\n");
  EXPECT_EQ(free_interface(all).error(), "no free utun interface");
}

TEST(UtunChoices, Mtu) {
  EXPECT_EQ(tunnel_mtu(1500), 1420u);
  EXPECT_EQ(tunnel_mtu(9000), 8920u);
  EXPECT_EQ(tunnel_mtu(1300), 1280u);
  EXPECT_EQ(tunnel_mtu(1360), 1280u);
  EXPECT_EQ(tunnel_mtu(1361), 1281u);
  EXPECT_EQ(tunnel_mtu(40), 1280u);
  EXPECT_EQ(tunnel_mtu(std::nullopt), 1420u);
}

TEST(UtunChoices, Threads) {
  EXPECT_EQ(worker_threads(0), 4);
  EXPECT_EQ(worker_threads(1), 2);
  EXPECT_EQ(worker_threads(6), 6);
  EXPECT_EQ(worker_threads(64), 8);
}

TEST(UtunChoices, RoutesSplitWholeFamilies) {
  auto nets = [](std::initializer_list<const char*> texts) {
    std::vector<ip::Network> v;
    for (const char* t : texts) v.push_back(*ip::Network::parse(t));
    return v;
  };
  std::vector<std::string> got;
  for (const auto& n : tunnel_routes(nets({"0.0.0.0/0", "::/0", "10.0.0.0/8"}))) {
    got.push_back(n.text());
  }
  EXPECT_EQ(got, (std::vector<std::string>{"0.0.0.0/1", "128.0.0.0/1", "::/1", "8000::/1",
                                           "10.0.0.0/8"}));
}

TEST(UtunParsers, RouteAnswerAndMtu) {
  const std::string answer =
      "   route to: default\ndestination: default\n       mask: default\n"
      "    gateway: 10.200.1.1\n  interface: c0\n";
  EXPECT_EQ(route_field(answer, "gateway"), "10.200.1.1");
  EXPECT_EQ(route_field(answer, "interface"), "c0");
  EXPECT_FALSE(route_field(answer, "flags"));
  EXPECT_EQ(mtu_of("c0: flags=<BROADCAST,UP> mtu 1500\n"), 1500u);
  EXPECT_FALSE(mtu_of("c0: flags=<UP> mtu\n"));
  EXPECT_FALSE(mtu_of("c0: flags=<UP> mtu big\n"));
  EXPECT_FALSE(mtu_of("c0: flags=<UP>\n"));
}

TEST(UtunParsers, HandshakeSummary) {
  const Pairs answer = {
      {"last_handshake_time_sec", "7"},         {"private_key", "aa"}, {"public_key", "k1"},
      {"last_handshake_time_sec", "0"},         {"public_key", "k2"},  {"rx_bytes", "5"},
      {"last_handshake_time_sec", "1700000000"}};
  EXPECT_EQ(handshake_summary(answer), "k1\t0\nk2\t1700000000\n");
  EXPECT_EQ(handshake_summary({}), "");
}

}  // namespace
}  // namespace vexo::utun
