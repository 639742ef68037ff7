// The plain store: opening, the session and its file, the coming countries, the list of server
// configuration files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "daemon/account/account.h"
#include "daemon/account/account_files.h"
#include "daemon/sys.h"
#include "daemon/utf8.h"

namespace vexo::account {
namespace {

/// The whole file as text, or none when it cannot be read or is not UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text || !utf8::valid(*text)) return std::nullopt;
  return text;
}

std::optional<std::vector<ipc::Country>> read_coming(const std::filesystem::path& path) {
  auto text = read_text(path);
  if (!text) return std::nullopt;
  auto list = ipc::decode<std::vector<ipc::Country>>(trim_space(*text));
  if (!list) return std::nullopt;
  return api::coming_countries(*list);
}

/// Flushes a file or folder to the disk; failures only lose durability, so they are ignored.
void sync_path(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Account::Account(std::filesystem::path state_dir, api::Client client,
                 std::optional<Session> session, std::optional<std::vector<ipc::Country>> coming)
    : state_dir_(std::move(state_dir)),
      client_(std::move(client)),
      session_(std::move(session)),
      coming_(std::move(coming)) {}

std::shared_ptr<Account> Account::open(std::filesystem::path state_dir, api::Client client) {
  std::optional<Session> session;
  if (auto text = read_text(state_dir / "account")) session = parse_account_file(*text);
  auto coming = read_coming(state_dir / "coming.json");
  return std::shared_ptr<Account>(
      new Account(std::move(state_dir), std::move(client), std::move(session), std::move(coming)));
}

std::optional<Session> Account::session() const {
  NamedLock lock(session_mutex_);
  return session_;
}

Result<void, Account::Error> Account::save(const Session& session) {
  if (auto made = sys::make_dir(state_dir_, false); !made) return Err(made.error());
  // A value with a line break would smuggle further lines into the file.
  if (!storable(session))
    return Err(std::string("the account service sent a value that cannot be stored"));
  // The file holds the only copy of an anonymous account's number: write it beside, flush it and
  // rename it over the old one, so that a crash leaves either the old or the new file whole.
  const auto path = state_dir_ / "account";
  const auto side = state_dir_ / "account.new";
  if (auto written = sys::write_file(side, account_file_text(session), false); !written) {
    return Err(written.error());
  }
  sync_path(side, O_RDONLY);
  std::error_code ec;
  std::filesystem::rename(side, path, ec);
  if (ec) {
    std::string message = "cannot save " + sys::path_text(path) + ": " + sys::describe(ec.value());
    std::filesystem::remove(side, ec);
    return Err(std::move(message));
  }
  sync_path(state_dir_, O_RDONLY | O_DIRECTORY);
  NamedLock lock(session_mutex_);
  session_ = session;
  return Ok();
}

void Account::forget() {
  std::error_code ec;
  std::filesystem::remove(state_dir_ / "account", ec);
  std::filesystem::remove(state_dir_ / "account.new", ec);  // a save cut short
  std::filesystem::remove_all(servers_dir(), ec);
  NamedLock lock(session_mutex_);
  session_.reset();
}

std::vector<std::filesystem::path> Account::configs() const {
  std::vector<std::filesystem::path> paths;
  if (!session()) return paths;
  std::error_code ec;
  std::filesystem::directory_iterator it(servers_dir(), ec);
  if (ec) return paths;
  const std::filesystem::directory_iterator end;
  for (; it != end && !ec; it.increment(ec)) {
    if (has_conf_extension(it->path().filename().native())) paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::optional<std::vector<ipc::Country>> Account::coming() const {
  NamedLock lock(coming_mutex_);
  return coming_;
}

}  // namespace vexo::account
