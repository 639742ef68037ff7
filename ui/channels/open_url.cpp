/*
 * Turns a text into a normalised https address and passes that to the platform's "open" tool. The
 * raw text is checked before QUrl sees it, then the parsed scheme and host, and what is launched
 * is the parsed form written out again, not the input.
 */
#include "ui/channels/open_url.h"

#include <QHostAddress>
#include <QUrl>

#include "app/core/base/text.h"

namespace vexo::ui {
namespace {

bool hasSpaceOrControl(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    uint32_t c = 0;
    const size_t n = text::decode_utf8(s, i, c);
    if (n == 0) return true;  // not UTF-8 at all
    // Covers the ASCII controls, DEL and the C1 controls; U+00A0 lies just past that last range
    // and is caught as a Unicode space.
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || text::is_unicode_space(c)) return true;
    i += n;
  }
  return false;
}

/// A DNS name in its ASCII form: labels of letters, digits and inner hyphens.
bool validHostName(const QString& host) {
  if (host.isEmpty() || host.size() > 253) return false;
  for (const QString& label : host.split(QLatin1Char('.'))) {
    // An empty label refuses "a..b" and also a name that ends in a dot.
    if (label.isEmpty() || label.size() > 63) return false;
    if (label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-'))) return false;
    for (QChar c : label) {
      // Capitals need no case here because QUrl has already lowered the host.
      if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            c == QLatin1Char('-'))) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> openableUrl(const std::string& url) {
  if (url.empty() || hasSpaceOrControl(url)) return std::nullopt;
  // Requires both slashes in the raw text; substr copes with a shorter text, which then simply
  // does not match.
  if (!text::equal_ascii_case(std::string_view(url).substr(0, 8), "https://")) return std::nullopt;
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme() != QLatin1String("https")) return std::nullopt;
  // The host in its ASCII (punycode) form; an IPv6 literal comes back without its brackets.
  const QString host = parsed.host(QUrl::FullyEncoded);
  QHostAddress address;
  // The IP test comes first, since the colons of an IPv6 literal would fail as a host name. An
  // empty host fails both.
  if (!address.setAddress(host) && !validHostName(host)) return std::nullopt;
  return parsed.toString(QUrl::FullyEncoded).toStdString();
}

bool openUrl(ToolRunner& runner, const std::string& url) {
  const auto openable = openableUrl(url);
  if (!openable) return false;
  return runner.startDetached(QStringLiteral("open"), {QString::fromStdString(*openable)});
}

}  // namespace vexo::ui
