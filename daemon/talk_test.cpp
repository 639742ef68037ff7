#include "daemon/talk.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "daemon/testing/test_driver.h"

namespace vexo {
namespace {

/// A driver whose ad-blocking switch fails with an exception, as a driver fault would.
struct FaultyBlockAds : testing::TestDriver {
  Outcome set_block_ads(bool) override { throw std::runtime_error("driver fault"); }
};

/// Everything the peer sends until it closes, or until 5 s pass without a byte.
std::string read_until_closed(int fd, bool& closed) {
  std::string got;
  closed = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return got;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      closed = n == 0;
      return got;
    }
    got.append(buffer, static_cast<size_t>(n));
  }
}

TEST(Talk, AFaultWhileHandlingClosesTheConnectionWithoutAnswer) {
  service::Options options;
  options.start_health = false;
  auto svc = service::Service::create(std::make_shared<FaultyBlockAds>(), options);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const int writer = ::dup(pair[0]);
  std::atomic<bool> threw{false};
  std::thread server([&] {
    try {
      daemon::talk(svc, pair[0], writer);
    } catch (const std::runtime_error&) {
      threw = true;
    }
  });
  const std::string lines =
      "{\"cmd\":\"status\"}\n{\"cmd\":\"set_block_ads\",\"block\":true}\n{\"cmd\":\"status\"}\n";
  ASSERT_EQ(::write(pair[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  bool closed = false;
  const std::string answers = read_until_closed(pair[1], closed);
  server.join();
  EXPECT_TRUE(threw);
  EXPECT_TRUE(closed) << "the connection stayed open after the fault";
  // The first request was answered; the failing one and everything after it were not.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), '\n'), 1) << answers;
  auto first = ipc::decode<ipc::Response>(answers);
  ASSERT_TRUE(first) << answers;
  EXPECT_TRUE(first->get<ipc::Status>()) << answers;
  ::close(pair[1]);
}

}  // namespace
}  // namespace vexo
