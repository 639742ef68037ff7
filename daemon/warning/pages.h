// The warning-page server's pages and the one HTTP response that carries each of them. Pages are
// built by plain concatenation; values are inserted as they are, because every caller passes
// checked host names, hexadecimal tokens, fixed texts or filtered paths (see each function).
#pragma once

#include <string>
#include <string_view>

namespace vexo::warning {

/// The page for a stopped site: `site` passed the host-name check, `token` is hexadecimal.
std::string warning_page(std::string_view site, std::string_view token);
/// A short notice. Every "<" and ">" is dropped from `text` (it may carry a system's error text);
/// `title` is one of the server's fixed titles.
std::string message_page(std::string_view title, std::string_view text);
/// Shown after a used continue link: moves to `address` after one second. `address` is a scheme,
/// "://", a checked host name and a filtered path.
std::string opening_page(std::string_view site, std::string_view address);
/// The check host's page over HTTPS.
std::string protected_page();
/// The check host's page over plain HTTP, with a fixed `reason`.
std::string not_protected_page(std::string_view reason);

/// The bytes to send: the status line and headers (Content-Length in bytes), then `page`.
std::string response(std::string_view page);

/// `text` without any "<" or ">"; the characters between them stay.
std::string strip_brackets(std::string_view text);

}  // namespace vexo::warning
