// The socket server: one thread per client connection, each running `talk`, a loop of one JSON
// request line in and one JSON answer line out, answered in order, with no time-out.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "app/core/base/result.h"
#include "daemon/service/service.h"

namespace vexo::daemon {

/// Bytes read from a connection at a time.
inline constexpr size_t kReadBuffer = 8192;
/// A request line longer than this is refused and its connection closed.
inline constexpr size_t kLongestLine = size_t{1} << 20;
inline constexpr char kTooLong[] = "bad request: the request line is longer than 1 MiB";

/// Connections one peer user may hold at once; further ones are accepted and closed at once.
inline constexpr size_t kConnectionsPerUser = 128;

/// True when a daemon of root or of this daemon's own user answers on the socket at `path`.
bool daemon_answers_at(const std::string& path);

/// Binds the daemon's socket at `path` with mode 0600, owned by `owner` when given, and listens.
/// Whatever is at the path and is not a folder is removed first (only the name: a link is not
/// followed), unless it is a socket on which a daemon of root or of this daemon's own user
/// answers. Errors: "another daemon is running on {path}", the system's description of a failed
/// bind or owner change, "{path} changed while it was set up" when what was bound is no longer
/// the daemon's own socket.
Result<int, std::string> listen_at(const std::string& path, std::optional<uid_t> owner);

/// Serves one connection until the client goes away: reads lines from `read_fd`, answers each on
/// `write_fd`. A line that is not a request gets "bad request: " and the reader's text; a line
/// that is not UTF-8, a read or write failure, or the end of the stream ends the loop; an
/// over-long line is refused and ends it. Closes both descriptors, also when handling a request
/// throws (the exception goes on to the caller).
void talk(const service::Service& service, int read_fd, int write_fd);

/// Accepts connections on `listen_fd` for ever, each served by `talk` on its own thread, at most
/// kConnectionsPerUser at a time per peer user (over that: closed, with a log line at most once a
/// minute). A connection whose thread cannot start is closed; the daemon goes on.
[[noreturn]] void serve(const service::Service& service, int listen_fd);

}  // namespace vexo::daemon
