// vexo-send: sends requests to the VEXO daemon and prints each answer line.
//
//   vexo-send [--socket PATH] '{"cmd":"status"}' ['{"cmd":"connect","protocol":"wireguard"}' ...]
//
// The socket is PATH, else ipc::socket_path() ($VEXO_SOCKET or the default). Each line is read as
// a request and sent through the core's request path, on a connection of its own and with the
// same check as the application's client: only a daemon of root or of the calling user is talked
// to, never whoever else created the path. Exit status 0 when every request was answered, 1
// otherwise (a line that is no request included). A development and demonstration tool.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

  for (const auto& line : lines) {
    auto request = vexo::ipc::decode<vexo::ipc::Request>(line);
    if (!request) {
      std::fprintf(stderr, "vexo-send: not a request: %s\n", request.error().c_str());
      return 1;
    }
    auto answer = vexo::ipc::request(path, request.value());
    if (!answer) {
      std::fprintf(stderr, "vexo-send: %s (%s)\n", answer.error().text().c_str(), path.c_str());
      return 1;
    }
    const std::string text = vexo::ipc::encode(answer.value());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}
