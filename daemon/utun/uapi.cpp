// The control-socket exchange with the device (the WireGuard configuration protocol) and the
// handshake summary read through it. Requests and answers carry the private key, so nothing
// here logs or quotes them; errors name only the step.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/core/base/fd.h"
#include "daemon/utun/utun.h"
#include "daemon/utun/utun_internal.h"

namespace vexo::utun {
namespace {

constexpr int kReadTimeoutSeconds = 5;
constexpr size_t kBufferBytes = 8192;
// A device with one peer answers a "get" in well under a kilobyte; this bounds a runaway one.
constexpr size_t kMostAnswerBytes = 1 << 20;

}  // namespace

Result<Pairs, std::string> uapi(const std::string& iface, const std::string& request) {
  if (iface.empty() || iface.find('/') != std::string::npos || iface == "." || iface == "..") {
    return Err(std::string("WireGuard control socket: not an interface name"));
  }
  const std::string path = (run_dir() / (iface + ".sock")).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    return Err("WireGuard control socket: " + error_text(ENAMETOOLONG));
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) return Err("WireGuard control socket: " + error_text(errno));
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Err("WireGuard control socket: " + error_text(errno));
  }
  const timeval timeout{kReadTimeoutSeconds, 0};
  // Writing is bounded too: a device that stops reading must not hold the caller for ever.
  if (::setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
      ::setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
    return Err(error_text(errno));
  }
  if (auto w = write_all(s.get(), request); !w) {
    return Err(error_text(w.error() == EAGAIN ? ETIMEDOUT : w.error()));
  }

  Pairs pairs;
  std::string pending;
  size_t total = 0;
  char buffer[kBufferBytes];
  while (true) {
    const size_t lf = pending.find('\n');
    if (lf != std::string::npos) {
      const std::string line = pending.substr(0, lf);
      pending.erase(0, lf + 1);
      if (line.empty()) break;
      const size_t eq = line.find('=');
      if (eq != std::string::npos) pairs.emplace_back(line.substr(0, eq), line.substr(eq + 1));
      continue;
    }
    const ssize_t n = ::read(s.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err(error_text(errno == EAGAIN ? ETIMEDOUT : errno));
    if (n == 0) {
      // The end of the stream ends the answer; a last line without LF still counts.
      if (!pending.empty())
        pending += "\n\n";
      else
        break;
      continue;
    }
    total += static_cast<size_t>(n);
    if (total > kMostAnswerBytes) return Err(error_text(EMSGSIZE));
    pending.append(buffer, static_cast<size_t>(n));
  }
  for (const auto& [key, value] : pairs) {
    if (key != "errno") continue;
    if (value != "0") return Err("WireGuard refused the config (errno " + value + ")");
    break;
  }
  return pairs;
}

std::string handshake_summary(const Pairs& answer) {
  std::string summary;
  const std::string* key = nullptr;
  for (const auto& [k, v] : answer) {
    if (k == "public_key") key = &v;
    if (k == "last_handshake_time_sec" && key != nullptr) summary += *key + "\t" + v + "\n";
  }
  return summary;
}

std::optional<std::string> latest_handshakes(const std::string& iface) {
  auto answer = uapi(iface, "get=1\n\n");
  if (!answer) return std::nullopt;
  return handshake_summary(*answer);
}

}  // namespace vexo::utun
