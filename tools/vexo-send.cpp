// vexo-send: sends request lines to the VEXO daemon on one connection and prints each answer line.
//
//   vexo-send [--socket PATH] '{"cmd":"status"}' ['{"cmd":"connect","protocol":"wireguard"}' ...]
//
// The socket is PATH, else ipc::socket_path() ($VEXO_SOCKET or the default). Exit status 0 when
// every line was answered, 1 otherwise. A development and demonstration tool; the application
// itself talks to the daemon through its own client.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/base/fd.h"
#include "app/core/ipc/ipc.h"

namespace {

int usage() {
  std::fputs("usage: vexo-send [--socket PATH] JSON-LINE...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> lines;
  std::string path = vexo::ipc::socket_path();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--socket") == 0) {
      if (++i == argc) return usage();
      path = argv[i];
    } else {
      lines.emplace_back(argv[i]);
    }
  }
  if (lines.empty()) return usage();

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    std::fprintf(stderr, "vexo-send: socket path too long: %s\n", path.c_str());
    return 1;
  }
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "vexo-send: the VEXO service is not running at %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::string buffered;
  for (const auto& line : lines) {
    if (auto sent = vexo::write_all(fd, line + "\n"); !sent) {
      std::fprintf(stderr, "vexo-send: writing failed: %s\n",
                   vexo::error_text(sent.error()).c_str());
      return 1;
    }
    size_t lf;
    while ((lf = buffered.find('\n')) == std::string::npos) {
      char chunk[8192];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        std::fputs("vexo-send: the daemon closed the connection without an answer\n", stderr);
        return 1;
      }
      buffered.append(chunk, static_cast<size_t>(n));
    }
    std::fwrite(buffered.data(), 1, lf + 1, stdout);
    buffered.erase(0, lf + 1);
  }
  ::close(fd);
  return 0;
}
