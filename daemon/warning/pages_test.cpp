/*
 * Compares the generated pages and the HTTP response with texts written out in full here. Most
 * tests build a page, let unframe check and remove the shared frame, then compare title and
 * content exactly; the style sheet is left out of those comparisons and is only checked for being
 * the same across pages. A change to the wording, markup or headers in the page code therefore
 * needs the same change here.
 */
#include "daemon/warning/pages.h"

#include <gtest/gtest.h>

#include <string>

namespace vexo::warning {
namespace {

// The "{}" is a plain marker that head_for replaces with the length; no formatting library reads
// it.
constexpr std::string_view kHead =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Content-Length: {}\r\n"
    "Cache-Control: no-store\r\n"
    "X-Frame-Options: DENY\r\n"
    "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; script-src "
    "'unsafe-inline'; frame-ancestors 'none'\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Connection: close\r\n"
    "\r\n";

// A copy of its own, since the one in the page code has internal linkage. It also makes an
// unintended change to the drawing show up as a failure.
constexpr std::string_view kMark =
    "<svg class='mark' xmlns='http://www.w3.org/2000/svg' viewBox='0 0 256 232' role='img' "
    "aria-label='VEXO'><path fill='#FFFFFF' d='M0 0H59L190 154V141H256V232H185L60 86V232H0Z "
    "M190 0H256V86H190Z'/><path fill='#FF6666' d='M190 101H256V127H190Z'/></svg>";

constexpr std::string_view kFooter =
    "<footer>Protected by VEXO. Phishing and malware lists from Phishing.Database and "
    "URLhaus.</footer></main></body></html>";

std::string head_for(size_t length) {
  std::string head(kHead);
  // The marker must be present: find would otherwise give npos, and replace throws
  // std::out_of_range for a position past the end.
  head.replace(head.find("{}"), 2, std::to_string(length));
  return head;
}

/// Splits a page into its title and content, checking the frame around them.
struct Framed {
  std::string title, content;
};
// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function returning void.
// A missing marker is thus recorded as a failure while the slicing below still runs, so the
// returned parts mean something only when these checks pass.
Framed unframe(const std::string& page) {
  const std::string start =
      "<!doctype html><html lang='en'><head><meta charset='utf-8'><meta name='viewport' "
      "content='width=device-width,initial-scale=1'><title>";
  EXPECT_EQ(page.substr(0, start.size()), start);
  const size_t title_end = page.find("</title><style>");
  const size_t body = page.find("</style></head><body><main>");
  EXPECT_NE(title_end, std::string::npos);
  EXPECT_NE(body, std::string::npos);
  EXPECT_TRUE(page.ends_with(kFooter));
  // `body` is where the 27-character marker starts, so the content starts 27 characters later and
  // runs up to the footer.
  const size_t content = body + std::string_view("</style></head><body><main>").size();
  return {page.substr(start.size(), title_end - start.size()),
          page.substr(content, page.size() - kFooter.size() - content)};
}

TEST(Pages, ResponseIsTheHeadThenThePageWithItsByteLength) {
  const std::string page = message_page("VEXO could not open this site", "Zugriff verweigert: äöü");
  const std::string bytes = response(page);
  // Comparing all the bytes also pins the order of the headers and the blank line before the page.
  EXPECT_EQ(bytes, head_for(page.size()) + page);
  // Three two-byte letters: the length counts bytes, not characters.
  EXPECT_NE(bytes.find("Content-Length: " + std::to_string(page.size()) + "\r\n"),
            std::string::npos);
}

TEST(Pages, WarningPage) {
  // Distinct values for site and token show that each lands in its own place: the name in the
  // span, the token at the end of the link.
  const Framed f = unframe(warning_page("bad.example", "00ff"));
  EXPECT_EQ(f.title, "Dangerous site stopped");
  EXPECT_EQ(f.content,
            std::string(kMark) +
                "<h1>VEXO stopped a dangerous site</h1><p><span class='site'>bad.example</span> "
                "is on a list of phishing and malware sites.</p><p>Sites like this pretend to be "
                "a bank, a shop or a login page to take your passwords, card details or account "
                "number, or try to install something harmful.</p><div class='actions'><button "
                "onclick='history.length>1?history.back():window.close()'>Go back</button><a "
                "href='/__vexo/continue?t=00ff'>Continue anyway, at my own risk</a></div>");
}

TEST(Pages, MessagePageDropsBracketsAndKeepsTheWordsBetween) {
  // Six brackets go, and the 23 characters become 17; the tag names and the "/" remain as ordinary
  // words.
  const Framed f = unframe(message_page("This link has expired", "a <b>bold</b> <script>x"));
  EXPECT_EQ(f.title, "This link has expired");
  EXPECT_EQ(f.content,
            std::string(kMark) + "<h1>This link has expired</h1><p>a bbold/b scriptx</p>");
  // The two edges: input made only of brackets becomes empty, and input without brackets comes
  // back unchanged.
  EXPECT_EQ(strip_brackets("<<>>"), "");
  EXPECT_EQ(strip_brackets("no brackets"), "no brackets");
}

TEST(Pages, OpeningPageRefreshesBeforeTheMark) {
  // The address carries a query to show that "?" and "=" arrive unchanged in both the refresh and
  // the link.
  const Framed f = unframe(opening_page("a.example", "https://a.example/x?y=1"));
  EXPECT_EQ(f.title, "Opening");
  EXPECT_EQ(f.content,
            "<meta http-equiv='refresh' content='1;url=https://a.example/x?y=1'>" +
                std::string(kMark) +
                "<h1>Opening a.example</h1><p>VEXO will not warn about <span "
                "class='site'>a.example</span> again until you disconnect. Be careful with what "
                "you type there.</p><div class='actions'><a href='https://a.example/x?y=1'>Open "
                "now</a></div>");
}

TEST(Pages, CheckHostPagesShareTheMarkAndFooter) {
  const Framed yes = unframe(protected_page());
  EXPECT_EQ(yes.title, "You are protected");
  EXPECT_EQ(yes.content,
            std::string(kMark) +
                "<h1>If you reached this page, congratulations. You are protected!</h1><p>Your "
                "connection goes through VEXO, and when VEXO stops a dangerous site, its warning "
                "shows right here in your browser, for https sites too.</p>");
  // A reason found nowhere else in the page shows that it fills the last paragraph.
  const Framed no = unframe(not_protected_page("Because."));
  EXPECT_EQ(no.title, "Not protected in this browser yet");
  EXPECT_EQ(no.content,
            std::string(kMark) +
                "<h1>Not protected in this browser yet</h1><p>VEXO is on, but warnings for "
                "dangerous https sites cannot show in this browser.</p><p>Because.</p>");
}

TEST(Pages, EveryPageUsesTheSameStyleSheet) {
  auto style = [](const std::string& page) {
    // The slice keeps the opening tag and stops before the closing one. Without a style element,
    // substr would throw, so the test cannot pass by comparing nothing.
    const size_t a = page.find("<style>"), b = page.find("</style>");
    return page.substr(a, b - a);
  };
  const std::string s = style(protected_page());
  // An empty style element would give a slice of just 7 characters, the opening tag; this bound
  // keeps the comparisons below from passing on that.
  EXPECT_GT(s.size(), 100u);
  EXPECT_EQ(style(warning_page("a.example", "00")), s);
  EXPECT_EQ(style(message_page("t", "x")), s);
  EXPECT_EQ(style(opening_page("a.example", "http://a.example/")), s);
  EXPECT_EQ(style(not_protected_page("r")), s);
}

}  // namespace
}  // namespace vexo::warning
