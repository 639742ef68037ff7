// The warning server's shared state, the request handling and the listeners.
#include "daemon/warning/warning.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>
#include <thread>

#include "app/core/base/random.h"
#include "app/core/base/text.h"
#include "daemon/ca/authority.h"
#include "daemon/dns/dns.h"
#include "daemon/service/service.h"
#include "daemon/sys.h"
#include "daemon/threads.h"
#include "daemon/warning/pages.h"
#include "daemon/warning/peer.h"
#include "daemon/warning/server_internal.h"
#include "vexo/build_settings.h"

namespace vexo::warning {
namespace {

// Shown when the check host is asked over plain HTTP although an authority is loaded; without one,
// http tells the user to turn the setting on instead.
constexpr std::string_view kNoTrust =
    "This browser does not trust the VEXO certificate yet. In VEXO Settings, turn Show warnings "
    "in the browser off and on again, and enter your password when macOS asks. In Firefox, also "
    "allow it to use certificates trusted by macOS.";

// One instance serves the whole process, so both ports and the service calls see the same
// authority and opened sites. changes is held across a whole switch, while current is taken inside
// it for a moment; code that holds current must therefore not take changes.
struct State {
  NamedMutex changes{"authority changes"};
  NamedMutex current{"authority"};
  std::shared_ptr<ca::Authority> authority;  // guarded by current
  NamedMutex opened_mutex{"opened"};
  // Each opened site with the local user that opened it.
  std::map<std::string, uint32_t, std::less<>> opened;  // guarded by opened_mutex
  // What the tunnel's resolver said of each site lately, and when: a page and its favicon ask
  // once. Emptied at every disconnect, and when full.
  NamedMutex checked_mutex{"checked"};
  // The bool is the verdict, true for stopped, and the time is when the question was asked.
  std::map<std::string, std::pair<bool, std::chrono::steady_clock::time_point>, std::less<>>
      checked;  // guarded by checked_mutex
};

// The comparison is strict: a verdict 59 seconds old is reused, one of exactly 60 seconds is asked
// for again.
constexpr auto kCheckedFor = std::chrono::seconds(60);
constexpr size_t kMostChecked = 256;

State& state() {
  static State* s = new State;  // lives for the process; connection threads may outlive main
  return *s;
}

// Readers hold shared_ptr copies from authority(), so replacing the pointer does not destroy an
// authority that a connection is still using.
void publish(std::shared_ptr<ca::Authority> authority) {
  NamedLock lock(state().current);
  state().authority = std::move(authority);
}

/// Takes a place among the opened sites for `site`, for `owner`, before its exemption is made,
/// so that connections arriving together cannot pass the caps; false when it already had one.
/// The error text when `owner` may not open one more site now.
Result<bool, std::string> reserve_opening(const std::string& site, uint32_t owner) {
  NamedLock lock(state().opened_mutex);
  auto& opened = state().opened;
  // Tested before the caps, so a site that is already open keeps working when its user or the
  // whole table is full. The first opener stays its owner.
  if (opened.contains(site)) return false;  // its exception is there already
  size_t by_owner = 0;
  for (const auto& [name, who] : opened) by_owner += who == owner ? 1 : 0;
  // A user with 32 sites is refused even if the table is nearly empty, and four such users fill
  // all 128 places. The count and the insertion share one lock, otherwise two connections could
  // both take the last place.
  if (opened.size() >= kMostOpened || by_owner >= kMostOpenedByUser) {
    return Err(std::string("too many sites are open until the next disconnect"));
  }
  opened.emplace(site, owner);
  return true;
}

// Only for a caller whose reserve_opening returned true; after false the entry belongs to an
// earlier opening and must stay.
void drop_opening(const std::string& site) {
  NamedLock lock(state().opened_mutex);
  state().opened.erase(site);
}

/// 16 bytes of the system random generator as 32 lower-case hexadecimal digits.
std::string new_token() {
  unsigned char bytes[16];
  // A token is what authorises opening a site, so a failed generator ends the request with an
  // exception and no link is issued from unfilled bytes.
  if (!random::fill(bytes, sizeof bytes)) {
    throw std::runtime_error("the system random generator failed");
  }
  return text::hex({reinterpret_cast<const char*>(bytes), sizeof bytes});
}

/// A listening socket on `address`:`port`, close-on-exec, with SO_REUSEADDR so that a restart
/// binds again at once.
Result<UniqueFd, std::string> listen_on(const std::string& address, uint16_t port) {
  // UniqueFd owns the socket from here, so each error return below also closes it.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return Err(error_text(errno));
  const int one = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  // inet_pton takes numeric addresses only and returns 1 on success, so a host name in the
  // configuration is reported as an error and not looked up.
  if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
    return Err("not an IPv4 address: " + address);
  }
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd.get(), 128) != 0) {
    return Err(error_text(errno));
  }
  return fd;
}

/// Accepts for the life of the process. Past the budget a connection is accepted and closed; when
/// descriptors run out the loop waits, longer each time, instead of spinning.
void accept_loop(std::shared_ptr<Context> context, UniqueFd listener, uint16_t port) {
  const bool https = port == context->config.https_port;
  std::chrono::milliseconds backoff{10};
  for (;;) {
    const int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // The waits run 10, 20, 40 and so on to 640 ms, then stay at 1000 ms. Other errors, such as
      // a client that has already gone, are retried at once.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(backoff);
        backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
      }
      continue;
    }
    backoff = std::chrono::milliseconds(10);
    auto conn = std::make_shared<Conn>();
    conn->fd.reset(fd);
    // The owner has to be known before the budget is asked, because the place is counted against
    // that user.
    conn->owner = peer_owner(fd);
    if (!context->budget->take(conn->owner)) continue;  // closes it
    // Made only after take succeeded, so its destructor gives back exactly the one place taken.
    // The job holds it along with the connection, which keeps the place occupied for as long as a
    // relay runs.
    auto slot = std::make_shared<Slot>(context->budget, conn->owner);
    send_timeout(fd, context->config.read_deadline);
    // A thread that cannot start drops its body, and with it the connection and its slot.
    (void)context->workers->run([context, conn, slot, https] {
      // The deadline starts when the job runs, not at accept, so a delay in starting does not eat
      // into the client's reading time.
      conn->deadline = std::chrono::steady_clock::now() + context->config.read_deadline;
      if (https) {
        on_https(*context, *conn);
      } else {
        on_http(*context, *conn);
      }
    });
  }
}

}  // namespace

bool stopped_here(const Context& context, const std::string& site) {
  if (public_suffix(site)) return false;
  const auto resolver = context.service.driver().filtering_resolver();
  // Without a filtering resolver nothing counts as stopped. This answer is not stored, so the next
  // request looks for a resolver again.
  if (!resolver) return false;
  const auto now = std::chrono::steady_clock::now();
  {
    // The lock covers the lookup only and is free during the DNS query, so a slow resolver does
    // not hold up connections for other sites. Two connections may then ask about the same new
    // site; both store their verdict.
    NamedLock lock(state().checked_mutex);
    auto it = state().checked.find(site);
    if (it != state().checked.end() && now - it->second.second < kCheckedFor) {
      return it->second.first;
    }
  }
  const auto answer = dns::resolve_a(site, *resolver);
  in_addr alias{};
  const bool stopped =
      answer && ::inet_pton(AF_INET, kAlias, &alias) == 1 && answer->s_addr == alias.s_addr;
  NamedLock lock(state().checked_mutex);
  if (state().checked.size() >= kMostChecked) state().checked.clear();
  // Stamped with the time from before the query, so the query's own duration counts towards the 60
  // seconds.
  state().checked[site] = {stopped, now};
  return stopped;
}

std::string_view check_host() {
  return build::kCheckHost;
}

bool Budget::take(uint32_t user) {
  std::lock_guard lock(mutex_);
  // Comes before the map access, so a refusal by the total leaves no entry behind.
  if (live_ >= most_) return false;
  // Creates an entry of 0 for a user that holds nothing yet.
  size_t& held = users_[user];
  if (held >= share_) {
    // Reached with 0 held only when the share itself is 0; the entry just created has to go, since
    // users_ lists only users holding a place.
    if (held == 0) users_.erase(user);
    return false;
  }
  ++held;
  ++live_;
  return true;
}

void Budget::give(uint32_t user) {
  std::lock_guard lock(mutex_);
  auto it = users_.find(user);
  // A give without a matching take changes nothing. That keeps live_ equal to the sum of the
  // users' counts and stops it from wrapping below 0.
  if (it == users_.end()) return;
  if (--it->second == 0) users_.erase(it);
  --live_;
}

size_t Budget::live() const {
  std::lock_guard lock(mutex_);
  return live_;
}

size_t Budget::live(uint32_t user) const {
  std::lock_guard lock(mutex_);
  auto it = users_.find(user);
  return it == users_.end() ? 0 : it->second;
}

void Tokens::add(uint32_t owner, Token token) {
  NamedLock lock(mutex_);
  // Makes the queue on a user's first link. The push that follows means that it is not left empty.
  std::deque<Token>& queue = queues_[owner];
  queue.push_back(std::move(token));
  while (queue.size() > kMostTokens) queue.pop_front();
}

std::optional<Token> Tokens::take(uint32_t owner, std::string_view token) {
  NamedLock lock(mutex_);
  auto queue = queues_.find(owner);
  if (queue == queues_.end()) return std::nullopt;
  for (auto it = queue->second.begin(); it != queue->second.end(); ++it) {
    if (it->token == token) {
      // Moved out first, because erase destroys the element that the iterator points to.
      Token found = std::move(*it);
      queue->second.erase(it);
      if (queue->second.empty()) queues_.erase(queue);
      return found;
    }
  }
  return std::nullopt;
}

Result<void, std::string> set_browser_warnings(bool on, const std::filesystem::path& folder) {
  NamedLock changing(state().changes);
  if (!on) {
    // Withdrawn before the files are deleted, so browser_warnings stops reporting a certificate
    // path that is about to vanish.
    publish(nullptr);
    ca::Authority::remove(folder);
    return {};
  }
  // Turning warnings on twice keeps the authority in use and does not touch the folder. The
  // changes lock makes two simultaneous calls create at most one.
  if (authority()) return {};
  std::shared_ptr<ca::Authority> loaded = ca::Authority::load(folder);
  if (!loaded) {
    auto made = ca::Authority::create(folder);
    if (!made) return Err(made.error());
    loaded = std::move(made.value());
  }
  // Published only once it is complete; after a failed creation the authority stays null and
  // warnings stay off.
  publish(std::move(loaded));
  return {};
}

std::shared_ptr<ca::Authority> authority() {
  NamedLock lock(state().current);
  return state().authority;
}

std::optional<std::string> browser_warnings() {
  auto current = authority();
  if (!current) return std::nullopt;
  return current->certificate_path();
}

void forget_opened() {
  {
    // From here on_http no longer relays these sites, and their next request is judged afresh.
    NamedLock lock(state().opened_mutex);
    state().opened.clear();
  }
  // The next tunnel may have another resolver.
  NamedLock lock(state().checked_mutex);
  state().checked.clear();
}

bool opened(std::string_view site) {
  NamedLock lock(state().opened_mutex);
  return state().opened.find(site) != state().opened.end();
}

Request read_request(Stream& stream) {
  std::string head;
  char buffer[kHeadRead];
  while (!head_done(head)) {
    const size_t n = stream.read(buffer, sizeof buffer);
    // The end of the stream is not an error: what has arrived is parsed. A head cut off before its
    // Host line has no site and gets the notice without a link.
    if (n == 0) break;
    head.append(buffer, n);
  }
  return parse_request(std::move(head));
}

void http(const Context& context, Stream& stream, std::string_view scheme, const Request& request,
          uint32_t owner) {
  std::string page;
  const std::string stopped_title = "VEXO stopped this site";
  const std::string stopped_text = "It is on a list of phishing and malware sites.";
  // Comes before any look at the Host header. The site to open is the one stored with the token,
  // so the host of the request cannot redirect the link to another site.
  if (auto token = continue_token(request.path)) {
    std::optional<Token> entry = context.tokens->take(owner, *token);
    if (!entry) {
      page = message_page("This link has expired", "Open the site again to see the warning.");
    } else if (auto reserved = reserve_opening(entry->site, owner); !reserved) {
      page = message_page("VEXO could not open this site", reserved.error());
    } else if (auto allowed = context.service.allow_site(entry->site); !allowed) {
      // Undoes only a place this request took. Without the undo, opened would report a site that
      // has no exemption, and it would use up the user's share.
      if (reserved.value()) drop_opening(entry->site);
      page = message_page("VEXO could not open this site", allowed.error());
    } else {
      page = opening_page(entry->site, std::string(scheme) + "://" + entry->site + entry->path);
    }
  } else if (!request.site) {
    page = message_page(stopped_title, stopped_text);
  } else if (*request.site == check_host()) {
    // A request that arrives over https has completed a handshake with this server's certificate,
    // which is what the check is meant to show.
    if (scheme == "https") {
      page = protected_page();
    } else if (browser_warnings()) {
      page = not_protected_page(kNoTrust);
    } else {
      page = not_protected_page(
          "Turn on Show warnings in the browser in VEXO Settings, then open "
          "https://" +
          std::string(check_host()) + " again.");
    }
  } else if (!stopped_here(context, *request.site)) {
    // Not stopped by this server (a name sent here by hand, or one the resolver no longer
    // stops): the notice without a continue link.
    page = message_page(stopped_title, stopped_text);
  } else {
    // The path is filtered now and stored, so the opening page can later append it to the host as
    // it is.
    Token entry{new_token(), *request.site, continue_path(request.path)};
    page = warning_page(entry.site, entry.token);
    // Added before the response is written, so the link already works when the browser receives
    // it. The page is built first because the entry is moved away here.
    context.tokens->add(owner, std::move(entry));
  }
  stream.write(response(page));
  stream.finish();
}

void on_http(const Context& context, Conn& conn) {
  PlainStream stream(conn);
  const Request request = read_request(stream);
  if (request.site && opened(*request.site)) {
    // The head has already been read from the client's socket, so it is handed over to be sent
    // first; otherwise the site would never see the request.
    pass_through(context, conn, request.head, *request.site, 80);
    return;
  }
  http(context, stream, "http", request, conn.owner);
}

void start(const service::Service& service, Config config) {
  // The address has to exist on lo0 before listen_on can bind to it, and if adding it fails
  // neither port is opened.
  if (config.add_alias) {
    if (auto added = sys::run("ifconfig", {"lo0", "alias", kAlias, "up"}); !added) {
      daemon::log_line("warning page unavailable: " + added.error());
      return;
    }
  }
  if (config.folder.empty()) config.folder = build::kWarningsDir;
  if (config.old_folder.empty()) config.old_folder = build::kOldWarningsDir;
  ca::Authority::remove(config.old_folder);
  (void)::rmdir(config.old_folder.c_str());  // only when empty
  // Loads but never creates: warnings come back after a restart only if an authority was made
  // earlier. Without one, null is published.
  publish(ca::Authority::load(config.folder));

  // One context serves both ports, so a link issued over http can be used over https, and the two
  // ports draw on the same budget.
  auto context = std::make_shared<Context>(
      Context{service, config, std::make_shared<Tokens>(),
              std::make_shared<Budget>(config.budget, config.user_share),
              std::make_shared<Workers>(config.stack_size, std::chrono::seconds(10))});
  for (uint16_t port : {config.http_port, config.https_port}) {
    auto listener = listen_on(config.address, port);
    if (!listener) {
      daemon::log_line("warning page unavailable on port " + std::to_string(port) + ": " +
                       listener.error());
      // A port that cannot be opened does not stop the other from serving.
      continue;
    }
    // The shared pointer lets the closure be copied, which a captured move-only UniqueFd would
    // prevent. If no thread starts, the last copy closes the listener.
    auto held = std::make_shared<UniqueFd>(std::move(listener.value()));
    if (!start_thread(config.stack_size,
                      [context, held, port] { accept_loop(context, std::move(*held), port); })) {
      daemon::log_line("warning page unavailable on port " + std::to_string(port) +
                       ": its thread did not start");
    }
  }
}

}  // namespace vexo::warning
