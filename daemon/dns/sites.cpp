// Site exceptions: one resolver file per allowed site, sending that name to the server's
// unfiltered resolver until the next disconnect.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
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

  // Written beside it and renamed over it, so a reader never sees half a file; only in a folder
  // nobody else can change, and never through a link or a planted side file.
  auto folder = files::open_owned_folder(dir);
  if (!folder) return Err(std::move(folder).error());
  const std::string name(host);
  struct stat st {};
  if (::fstatat(folder->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      !is_ours(dir / name)) {
    return Err(name + " already has a resolver file of its own");
  }
  const std::string text = std::string(kSiteMarker) + "\nnameserver " + address->text() + "\n";
  // A dot first: the resolver takes every other name in the folder for a domain of its own. The
  // side name is short whatever the host's length (a name near 253 bytes leaves no room for a
  // suffix within the file-name limit) and its own per call, so that two calls never share one.
  static std::atomic<uint64_t> calls{0};
  const std::string side = ".vexo-new-" + std::to_string(++calls);
  if (auto w = files::replace_file_at(folder->get(), name, text, 0644, side); !w) {
    return Err(error_text(w.error()));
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
