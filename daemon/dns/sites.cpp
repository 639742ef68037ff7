// Site exceptions: one resolver file per allowed site, sending that name to the server's
// unfiltered resolver until the next disconnect.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "daemon/dns/dns.h"
#include "daemon/sys.h"

namespace vexo::dns {
namespace {

/// The first bytes of the regular file at `path` (not followed through a link), up to `n`; none
/// when it cannot be opened as one.
std::optional<std::string> head_of(const std::filesystem::path& path, size_t n) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text(n, '\0');
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, text.data() + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

bool is_ours(const std::filesystem::path& path) {
  auto head = head_of(path, kSiteMarker.size());
  return head && *head == kSiteMarker;
}

std::optional<std::string> address_text(std::string_view text) {
  const std::string s(text);
  if (s.find('\0') != std::string::npos) return std::nullopt;
  unsigned char raw[16];
  char out[INET6_ADDRSTRLEN];
  for (int af : {AF_INET, AF_INET6}) {
    if (::inet_pton(af, s.c_str(), raw) == 1 && ::inet_ntop(af, raw, out, sizeof out)) return out;
  }
  return std::nullopt;
}

}  // namespace

Result<void, std::string> allow_site(std::string_view host, std::string_view resolver,
                                     const std::filesystem::path& dir) {
  if (!valid_host(host)) return Err(std::string("not a site name"));
  const auto address = address_text(resolver);
  if (!address) return Err(std::string("not a resolver address"));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Err(sys::describe(ec.value()));

  const std::filesystem::path file = dir / std::string(host);
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && !is_ours(file)) {
    return Err(std::string(host) + " already has a resolver file of its own");
  }
  // Written beside it and renamed over it, so a reader never sees half a file.
  const std::filesystem::path temp = dir / ("." + std::string(host) + ".vexo-new");
  (void)::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Err(sys::describe(errno));
  const std::string text = std::string(kSiteMarker) + "\nnameserver " + *address + "\n";
  size_t done = 0;
  int error = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) {
    (void)::unlink(temp.c_str());
    return Err(sys::describe(error));
  }
  flush_caches();
  return Ok();
}

void clear_allowed(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return;
  bool deleted = false;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path path = it->path();
    if (is_ours(path) && ::unlink(path.c_str()) == 0) deleted = true;
  }
  if (deleted) flush_caches();
}

}  // namespace vexo::dns
