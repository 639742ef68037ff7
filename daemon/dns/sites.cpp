// Site exceptions: one resolver file per allowed site, sending that name to the server's
// unfiltered resolver until the next disconnect.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/core/base/files.h"
#include "app/core/base/ip.h"
#include "daemon/dns/dns.h"
#include "daemon/sys.h"

namespace vexo::dns {
namespace {

bool is_ours(const std::filesystem::path& path) {
  // Our files are two short lines; anything long is someone else's.
  auto text = files::read_file(path, 4096);
  return text && text->compare(0, kSiteMarker.size(), kSiteMarker) == 0;
}

}  // namespace

Result<void, std::string> allow_site(std::string_view host, std::string_view resolver,
                                     const std::filesystem::path& dir) {
  if (!valid_host(host)) return Err(std::string("not a site name"));
  const auto address = ip::Address::parse(resolver);
  if (!address) return Err(std::string("not a resolver address"));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Err(error_text(ec.value()));

  const std::filesystem::path file = dir / std::string(host);
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && !is_ours(file)) {
    return Err(std::string(host) + " already has a resolver file of its own");
  }
  // Written beside it and renamed over it, so a reader never sees half a file.
  const std::filesystem::path temp = dir / ("." + std::string(host) + ".vexo-new");
  (void)::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Err(error_text(errno));
  const std::string text = std::string(kSiteMarker) + "\nnameserver " + address->text() + "\n";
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
    return Err(error_text(error));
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
