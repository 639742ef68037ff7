// The client's exchange against a real Unix socket server on a thread.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/core/ipc/ipc.h"

namespace vexo::ipc {
namespace {

namespace fs = std::filesystem;

// Returns a listening descriptor that the caller must close, or -1 if binding or listening failed.
int listen_at(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads byte by byte so that nothing after the line feed is consumed. The line feed is dropped,
// and the end of the stream also ends the line.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

void write_all(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    // Gives up silently when the client has gone, which is what happens after a timeout in
    // SlowAnswersTimeOutByCommand.
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

// Serves one connection with `answer(request_line, fd)`.
class OneShotServer {
 public:
  explicit OneShotServer(std::function<void(const std::string&, int)> answer) {
    // The process id separates test processes running at the same time, and the counter separates
    // servers within one process.
    dir_ = fs::temp_directory_path() /
           ("vexo-ipc-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(dir_);
    path_ = (dir_ / "s.sock").string();
    // Listening starts before the thread does, so a client may connect as soon as the constructor
    // returns: the connection waits in the queue until accept() takes it.
    fd_ = listen_at(path_);
    // Started in the constructor body, when all members are initialised, including received_,
    // which is declared after thread_. The thread holds this, so the object must stay where it is
    // until the join.
    thread_ = std::thread([this, answer] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      received_ = read_line(c);
      answer(received_, c);
      ::close(c);
    });
  }
  // The order matters: shutdown() wakes an accept() that no client has reached, the join waits for
  // the answer function to finish, and only then are the descriptor and the directory given up.
  ~OneShotServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    fs::remove_all(dir_);
  }
  const std::string& path() const { return path_; }
  // Set before the answer function runs, so a test should read it after request() has returned an
  // answer.
  const std::string& received() const { return received_; }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
  std::string path_;
  int fd_ = -1;
  std::thread thread_;
  std::string received_;
};

// Has no line feed, so each test chooses how the line ends.
const char kStatusLine[] =
    "{\"result\":\"status\",\"state\":\"connected\",\"protocol\":\"wireguard\",\"blocking\":false,"
    "\"kill_switch\":true,\"simulated\":true}";

TEST(IpcExchange, SocketPathFollowsTheEnvironment) {
  ::unsetenv("VEXO_SOCKET");
  EXPECT_EQ(socket_path(), "/tmp/vexo-daemon.sock");
  ::setenv("VEXO_SOCKET", "", 1);
  // Empty is passed through as it is, unlike an unset variable.
  EXPECT_EQ(socket_path(), "");
  ::setenv("VEXO_SOCKET", "/nonexistent/vexo.sock", 1);
  EXPECT_EQ(socket_path(), "/nonexistent/vexo.sock");
  auto r = request(socket_path(), Request{Request::Status{}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IpcError::Kind::NotRunning);
  EXPECT_EQ(r.error().text(), "the VEXO service is not running");
  ::unsetenv("VEXO_SOCKET");
}

// Covers both sides of each boundary: 11 and 12, then 20 and 21.
TEST(IpcExchange, ReadTimeoutsFollowTheCommand) {
  for (size_t i = 0; i <= 11; ++i) EXPECT_EQ(read_timeout_seconds(i), 3) << i;
  for (size_t i = 12; i <= 20; ++i) EXPECT_EQ(read_timeout_seconds(i), 60) << i;
  EXPECT_EQ(read_timeout_seconds(21), 1500);
}

TEST(IpcExchange, OneRequestOneAnswer) {
  OneShotServer server([](const std::string&, int fd) {
    // The carriage return stays in the answer and is plain whitespace to the JSON reader. The
    // second line arrives on the same connection but must not be looked at.
    write_all(fd, std::string(kStatusLine) + "\r\n{\"result\":\"error\",\"message\":\"second\"}\n");
  });
  auto r = request(server.path(), Request{Request::Connect{Protocol::WireGuard}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(server.received(), "{\"cmd\":\"connect\",\"protocol\":\"wireguard\"}");
  ASSERT_TRUE(r->get<Status>());
  EXPECT_EQ(r->get<Status>()->state, TunnelState::connected());
}

// A refusal by the daemon is a successful exchange: request() returns a value, and callers have to
// look for Response::Error in it.
TEST(IpcExchange, AnErrorAnswerIsAnAnswer) {
  OneShotServer server([](const std::string&, int fd) {
    write_all(fd, "{\"result\":\"error\",\"message\":\"sign in to connect\"}\n");
  });
  auto r = request(server.path(), Request{Request::Status{}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get<Response::Error>()->message, "sign in to connect");
}

// A null text marks a case that must succeed, and its kind is then not looked at. In the junk case
// the object takes 32 bytes and a space follows, so the first wrong byte is at column 34.
TEST(IpcExchange, BadRepliesAndBrokenExchanges) {
  struct Case {
    const char* answer;
    IpcError::Kind kind;
    const char* text;
  } cases[] = {
      {"", IpcError::Kind::BadReply,
       "unexpected reply from the VEXO service: EOF while parsing a value at line 1 column 0"},
      {"{\"result\":\"error\",\"message\":\"x\"} junk\n", IpcError::Kind::BadReply,
       "unexpected reply from the VEXO service: trailing characters at line 1 column 34"},
      {"{\"result\":\"error\",\"message\":\"\xff\"}\n", IpcError::Kind::Io,
       "talking to the VEXO service failed: stream did not contain valid UTF-8"},
      // No line feed: the answer ends with the stream.
      {"{\"result\":\"error\",\"message\":\"x\"}", IpcError::Kind::BadReply, nullptr},
  };
  for (const auto& c : cases) {
    // The lambda refers to c, which is fine because the server joins its thread at the end of each
    // pass.
    OneShotServer server([&](const std::string&, int fd) { write_all(fd, c.answer); });
    auto r = request(server.path(), Request{Request::Status{}});
    if (!c.text) {
      EXPECT_TRUE(r) << c.answer;
      continue;
    }
    ASSERT_FALSE(r) << c.answer;
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().text(), c.text);
  }
}

// Four seconds lies between the 3 second limit for Status and the 60 second limit for SignIn, so
// the same server fails one and satisfies the other. The destructor waits for the sleeping thread,
// so the test takes about eight seconds.
TEST(IpcExchange, SlowAnswersTimeOutByCommand) {
  auto slow = [](const std::string&, int fd) {
    std::this_thread::sleep_for(std::chrono::seconds(4));
    write_all(fd, std::string(kStatusLine) + "\n");
  };
  {
    OneShotServer server(slow);
    auto r = request(server.path(), Request{Request::Status{}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IpcError::Kind::Io);
  }
  {
    OneShotServer server(slow);
    auto r = request(server.path(), Request{Request::SignIn{"1234567890123456"}});
    EXPECT_TRUE(r) << r.error().text();
  }
}

// Uses a forked child because the check looks at the user of the process behind the socket, and
// the test itself has to remain root.
TEST(IpcExchange, RefusesASocketOwnedByAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
  fs::path dir = fs::temp_directory_path() / ("vexo-ipc-owner-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The child creates its socket in this directory after giving up root, so other users need write
  // access.
  fs::permissions(dir, fs::perms::all);
  std::string path = (dir / "s.sock").string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once the user is no longer root, the process may not change its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = listen_at(path);
    if (fd < 0) ::_exit(3);
    ::chmod(path.c_str(), 0777);
    // Tells the parent that the socket is listening, so its connect() does not come too early.
    [[maybe_unused]] ssize_t w = ::write(ready[1], "x", 1);
    int c = ::accept(fd, nullptr, nullptr);
    if (c >= 0) {
      read_line(c);
      // The child would give a valid answer, so without the owner check the request would succeed
      // and the test would fail.
      write_all(c, std::string(kStatusLine) + "\n");
    }
    ::_exit(0);
  }
  char x;
  ASSERT_EQ(::read(ready[0], &x, 1), 1);
  auto r = request(path, Request{Request::SignIn{"1234567890123456"}});
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child is reaped and the directory removed before the assertions, so a failing one leaves
  // neither behind.
  fs::remove_all(dir);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IpcError::Kind::Io);
  EXPECT_EQ(r.error().text(),
            "talking to the VEXO service failed: the socket belongs to another user");
}

}  // namespace
}  // namespace vexo::ipc
