/*
 * Assembles whole HTML pages as strings and wraps a finished page in an HTTP response. A page
 * function joins its fixed text with the caller's values and hands title and body to frame, which
 * puts the shared head, style sheet and footer around them; response is a separate, last step
 * because it needs the page's final size. Nothing is escaped on the way, so what a value may
 * contain depends on where it lands: between tags or inside a quoted attribute.
 */
#include "daemon/warning/pages.h"

#include <string>

namespace vexo::warning {
namespace {

// Drawn inline because the policy sent by response has default-src 'none', which would block an
// image loaded by address.
constexpr std::string_view kMark =
    "<svg class='mark' xmlns='http://www.w3.org/2000/svg' viewBox='0 0 256 232' role='img' "
    "aria-label='VEXO'><path fill='#FFFFFF' d='M0 0H59L190 154V141H256V232H185L60 86V232H0Z "
    "M190 0H256V86H190Z'/><path fill='#FF6666' d='M190 101H256V127H190Z'/></svg>";

constexpr std::string_view kStyle =
    "html{background:#14161c;color:#f2f3f5}"
    "body{margin:0;font:16px/1.5 -apple-system,BlinkMacSystemFont,'Segoe UI',Helvetica,Arial,"
    "sans-serif}"
    "main{max-width:520px;margin:0 auto;padding:12vh 24px 32px}"
    ".mark{display:block;height:36px;width:auto;margin-bottom:28px}"
    "h1{font-size:28px;line-height:1.25;font-weight:700;margin:0 0 16px}"
    "p{color:#b4b8c2;margin:0 0 14px}"
    ".site{font-family:ui-monospace,Menlo,Consolas,monospace;color:#ff6666;word-break:break-all}"
    ".actions{display:flex;flex-wrap:wrap;align-items:center;gap:12px 20px;margin-top:28px}"
    "button{font:inherit;font-weight:600;color:#14161c;background:#f2f3f5;border:0;"
    "border-radius:999px;padding:10px 22px;cursor:pointer}"
    "a{color:#b4b8c2}"
    "footer{margin-top:56px;font-size:12px;color:#6b7080}";

// Ends inside an open title element, so the title has to be the next thing appended.
constexpr std::string_view kFrameStart =
    "<!doctype html><html lang='en'><head><meta charset='utf-8'><meta name='viewport' "
    "content='width=device-width,initial-scale=1'><title>";
constexpr std::string_view kFrameEnd =
    "<footer>Protected by VEXO. Phishing and malware lists from Phishing.Database and "
    "URLhaus.</footer></main></body></html>";

std::string frame(std::string_view title, std::string_view content) {
  std::string page;
  // The 256 covers the pieces not counted by name: the two joining strings and kFrameEnd, about
  // 160 bytes together. Too small a figure would cost a reallocation, not a wrong page.
  page.reserve(kFrameStart.size() + title.size() + kStyle.size() + content.size() + 256);
  page.append(kFrameStart).append(title).append("</title><style>").append(kStyle);
  page.append("</style></head><body><main>").append(content).append(kFrameEnd);
  return page;
}

// Copies the parts before returning, so a view of a temporary, such as strip_brackets' result in
// message_page, lives long enough.
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

}  // namespace

// Quotes and "&" stay in place, so the result suits text between tags but not an attribute value.
std::string strip_brackets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '<' && c != '>') out.push_back(c);
  }
  return out;
}

// The link must begin with kContinuePrefix, which continue_token cuts off to get `token` back.
std::string warning_page(std::string_view site, std::string_view token) {
  return frame("Dangerous site stopped",
               join({kMark, "<h1>VEXO stopped a dangerous site</h1><p><span class='site'>", site,
                     "</span> is on a list of phishing and malware sites.</p><p>Sites like this "
                     "pretend to be a bank, a shop or a login page to take your passwords, card "
                     "details or account number, or try to install something harmful.</p><div "
                     "class='actions'><button onclick='history.length>1?history.back():window."
                     "close()'>Go back</button><a href='/__vexo/continue?t=",
                     token, "'>Continue anyway, at my own risk</a></div>"}));
}

std::string message_page(std::string_view title, std::string_view text) {
  return frame(title, join({kMark, "<h1>", title, "</h1><p>", strip_brackets(text), "</p>"}));
}

// `address` lands in two single-quoted attributes, where a "'" would end the value early;
// continue_path turns a path holding one into "/".
std::string opening_page(std::string_view site, std::string_view address) {
  return frame("Opening", join({"<meta http-equiv='refresh' content='1;url=", address, "'>", kMark,
                                "<h1>Opening ", site,
                                "</h1><p>VEXO will not warn about <span class='site'>", site,
                                "</span> again until you disconnect. Be careful with what you type "
                                "there.</p><div class='actions'><a href='",
                                address, "'>Open now</a></div>"}));
}

std::string protected_page() {
  return frame("You are protected",
               join({kMark,
                     "<h1>If you reached this page, congratulations. You are protected!</h1><p>"
                     "Your connection goes through VEXO, and when VEXO stops a dangerous site, "
                     "its warning shows right here in your browser, for https sites too.</p>"}));
}

std::string not_protected_page(std::string_view reason) {
  return frame("Not protected in this browser yet",
               join({kMark,
                     "<h1>Not protected in this browser yet</h1><p>VEXO is on, but warnings for "
                     "dangerous https sites cannot show in this browser.</p><p>",
                     reason, "</p>"}));
}

std::string response(std::string_view page) {
  // The 'unsafe-inline' entries are needed by the style element in frame and the onclick button of
  // the warning page; without them the browser would ignore both. Content-Length counts `page`
  // alone, not these headers.
  std::string out =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: text/html; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(page.size()) +
      "\r\n"
      "Cache-Control: no-store\r\n"
      "X-Frame-Options: DENY\r\n"
      "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; script-src "
      "'unsafe-inline'; frame-ancestors 'none'\r\n"
      "Referrer-Policy: no-referrer\r\n"
      "Connection: close\r\n"
      "\r\n";
  out.append(page);
  return out;
}

}  // namespace vexo::warning
