// The server configuration files: one WireGuard file per server of the account's server list.
#include <unistd.h>

#include <set>
#include <system_error>

#include "app/core/base/ip.h"
#include "app/core/base/text.h"
#include "daemon/account/account.h"
#include "daemon/account/account_files.h"
#include "daemon/sys.h"

namespace vexo::account {

Result<void, Account::Error> Account::write_servers(const std::string& private_key,
                                                    const std::string& address) {
  auto list = client_.servers();
  if (!list) return Err(list.error().text());
  const auto dir = servers_dir();
  if (auto made = sys::make_dir(dir, false); !made) return Err(made.error());
  if (!ip::is_dotted_quad(address)) return Err(std::string("bad device address"));
  // The key goes into every file; it must be one plain base64 word.
  if (!api::valid_key(private_key) || private_key.size() != 44) {
    return Err(std::string("bad device key"));
  }
  // The client has checked the list already; the check is repeated here because these values
  // become file names and configuration lines.
  std::set<std::string> names;
  for (const auto& server : list->servers) {
    if (auto valid = server.validate(); !valid) return Err(valid.error());
    if (!names.insert(server.id + ".conf").second) {
      return Err("server " + api::quote_id(server.id) + " twice");
    }
  }
  for (const auto& server : list->servers) {
    const auto text = server_conf_text(server, private_key, address);
    if (auto written = sys::write_file(dir / (server.id + ".conf"), text, false); !written) {
      return Err(written.error());
    }
  }
  [[maybe_unused]] auto ignored =
      sys::write_file(state_dir_ / "coming.json", ipc::encode(list->coming), false);
  {
    NamedLock lock(coming_mutex_);
    coming_ = list->coming;
  }
  {
    NamedLock lock(written_mutex_);
    written_ = *list;
  }
  // Files of servers that left the list go; sub-folders stay (unlink refuses them).
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  const std::filesystem::directory_iterator end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = text::lossy_utf8(it->path().filename().native());
    if (!names.contains(name)) ::unlink(it->path().c_str());
  }
  return Ok();
}

bool Account::servers_changed() {
  if (!session()) return false;
  auto list = client_.servers();
  if (!list) return false;
  NamedLock lock(written_mutex_);
  return !written_ || *written_ != *list;
}

}  // namespace vexo::account
