// The plain store: opening, the session and its file, the coming countries, the list of server
// configuration files.
#include <algorithm>
#include <system_error>

#include "app/core/base/files.h"
#include "app/core/base/text.h"
#include "daemon/account/account.h"
#include "daemon/account/account_files.h"
#include "daemon/sys.h"

namespace vexo::account {
namespace {

/// The whole file as text, or none when it cannot be read or is not UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto bytes = files::read_file(path, kMostFileBytes);
  if (!bytes || !text::valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::vector<ipc::Country>> read_coming(const std::filesystem::path& path) {
  auto text = read_text(path);
  if (!text) return std::nullopt;
  auto list = ipc::decode<std::vector<ipc::Country>>(text::trim_space(*text));
  if (!list) return std::nullopt;
  return api::coming_countries(*list);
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
  // The file holds the only copy of an anonymous account's number: a crash must leave either the
  // old or the new file whole.
  if (auto saved = files::replace_file(state_dir_ / "account", account_file_text(session), 0600);
      !saved) {
    return Err(std::move(saved).error());
  }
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
