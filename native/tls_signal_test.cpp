// A peer that resets the account service's TLS connection must not raise SIGPIPE in the UI
// process: the TLS layer writes with MSG_NOSIGNAL. Run in a child with SIGPIPE at its default
// disposition, where a raised SIGPIPE would end it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/core/api/api.h"
#include "testing/service_fixture.h"

namespace vexo {
namespace {

TEST(BridgeTls, WritesAfterAResetFailWithoutSigpipe) {
  fixture::TestService service;
  fixture::Reply reset = fixture::Reply::json("{}");
  reset.ending = fixture::Ending::Reset;
  service.on("GET", "/reset", reset);
  const api::Client client(service.base(), service.pin());

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    auto connection = client.open(std::chrono::milliseconds(5000));
    if (!connection) ::_exit(10);
    if (!connection->write("GET /reset HTTP/1.0\r\nHost: vexo-api\r\n\r\n")) ::_exit(11);
    char buffer[4096];
    for (;;) {  // the answer, then the reset
      auto n = connection->read(buffer, sizeof buffer);
      if (!n || *n == 0) break;
    }
    const std::string block(65536, 'x');
    for (int i = 0; i < 20; ++i) {
      if (!connection->write(block)) ::_exit(0);  // the write failed as a value
    }
    ::_exit(12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vexo
