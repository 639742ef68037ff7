// A local attacker's client for the daemon tests, run as an unprivileged user:
//   attack_client hold PATH N         open N connections and keep them idle
//   attack_client lines PATH N BYTES  open N connections, send BYTES without a line feed on each
//   attack_client listen PATH         listen on a socket of its own at PATH
// Each prints one line ("opened K", "sent K", "listening") once done, then holds everything until
// its standard input ends.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

sockaddr_un address_of(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  path.copy(a.sun_path, sizeof a.sun_path - 1);
  return a;
}

int connect_to(const std::string& path) {
  const sockaddr_un a = address_of(path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

bool send_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void hold_until_input_ends(const char* report, size_t count) {
  std::printf("%s %zu\n", report, count);
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &files);
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<int> held;
  if (args.size() == 3 && args[0] == "hold") {
    for (int i = 0; i < std::atoi(args[2].c_str()); ++i) {
      const int fd = connect_to(args[1]);
      if (fd >= 0) held.push_back(fd);
    }
    hold_until_input_ends("opened", held.size());
  } else if (args.size() == 4 && args[0] == "lines") {
    const std::string line(static_cast<size_t>(std::atol(args[3].c_str())), 'x');
    size_t sent = 0;
    for (int i = 0; i < std::atoi(args[2].c_str()); ++i) {
      const int fd = connect_to(args[1]);
      if (fd < 0) continue;
      held.push_back(fd);
      if (send_all(fd, line)) ++sent;
    }
    hold_until_input_ends("sent", sent);
  } else if (args.size() == 2 && args[0] == "listen") {
    const sockaddr_un a = address_of(args[1]);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 16) != 0) {
      std::perror("attack_client: listen");
      return 1;
    }
    hold_until_input_ends("listening", 1);
  } else {
    std::fputs("usage: attack_client hold|lines|listen PATH ...\n", stderr);
    return 2;
  }
  return 0;
}
