// The pull parser: syntax, strings, numbers, positions.
#include "app/core/json/json.h"
#include "app/core/base/text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vexo::json {

namespace {

// Turns JSON text into tokens and values by moving one offset, pos_, forward through text_.
// Callers look at the next value with peek(), then call the reader that matches it. Containers are
// opened with a begin call and stepped through with next_key() or next_element(), which also close
// them. skip() and capture() run the same readers and drop the results, so a value that is passed
// over is checked as strictly as one that is kept. Failures leave by exception through fail_at(),
// with pos_ and the depth count left as they were at that moment.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point in one to four bytes, the lead byte holding the top bits and each further
// byte six more. U+20AC gives E2 82 AC. The escape reader has already refused unpaired surrogates,
// so cp is a real character of at most 0x10FFFF.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Whether a well-formed number that a double cannot hold is too large, rather than too close to
// zero: the sign of its decimal exponent decides, as such a number is far from 1 either way.
bool too_large(std::string_view number) {
  size_t i = number[0] == '-' ? 1 : 0;
  int64_t magnitude = 0;  // the power of ten of the first non-zero digit
  bool seen_digit = false;
  int64_t integer_digits = 0;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
    if (number[i] != '0') seen_digit = true;
    if (seen_digit) ++integer_digits;
  }
  if (seen_digit) {
    magnitude = integer_digits - 1;
  } else if (i < number.size() && number[i] == '.') {
    // Each zero after the point lowers the power by one, and the first other digit by one more:
    // 0.05 has one zero and ends at -2.
    for (++i; i < number.size() && number[i] == '0'; ++i) --magnitude;
    --magnitude;
  }
  // Digits that are left cannot change the power, so go straight to the exponent mark, if there is
  // one.
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
  }
  int64_t exponent = 0;
  if (i < number.size()) {
    ++i;
    bool negative = number[i] == '-';
    if (number[i] == '-' || number[i] == '+') ++i;
    for (; i < number.size(); ++i) {
      // Further digits are dropped once the exponent reaches 1000000000, so a very long exponent
      // cannot overflow the integer while its sign still decides.
      if (exponent < 1000000000) exponent = exponent * 10 + (number[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

}  // namespace

namespace detail {

// How many bytes from `s` on are plain string content: printable ASCII other than '"' and '\\'.
// Eight bytes at a time, since strings are most of what the protocol's lines hold.
size_t plain_run(const char* s, size_t n) {
  size_t i = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time: a byte is special when it is '"', '\\', below 0x20 or above 0x7F
  // (the signed compare with 0x20 catches both of the last two).
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)),
                                   _mm_cmplt_epi8(v, space));
    int mask = _mm_movemask_epi8(special);
    // Bit k of the mask stands for byte i + k, so the count of trailing zeros is the offset of the
    // first special byte in this block.
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  // Handles what is left after the sixteen-byte loop, or the whole input when SSE2 is absent.
  // Fewer than eight bytes then remain for the plain loop below.
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    // memcpy because s + i need not be aligned for a 64-bit load.
    std::memcpy(&w, s + i, 8);
    // The xor turns a byte equal to the quote into zero, so that the test below only has to find
    // zero bytes.
    uint64_t quote_bytes = w ^ (kOnes * '"');
    uint64_t slash_bytes = w ^ (kOnes * '\\');
    // A zero byte in either, a byte below 0x20, or a byte with its high bit set. The lowest
    // flagged byte is always a real one: borrows only run upwards.
    uint64_t special = (((quote_bytes - kOnes) & ~quote_bytes) |
                        ((slash_bytes - kOnes) & ~slash_bytes) | ((w - kOnes * 0x20) & ~w) | w) &
                       kHigh;
    // A flag is the top bit of its byte: if byte 2 is the first one flagged, the lowest set bit is
    // 23, and 23 >> 3 gives 2.
    if (special) return i + static_cast<size_t>(__builtin_ctzll(special) >> 3);
  }
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++i;
  }
  return i;
}

}  // namespace detail

void Parser::fail_at(std::string message, size_t offset) {
  if (positions_) {
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < offset && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    message +=
        " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
  }
  throw Failure{std::move(message)};
}

void Parser::fail(std::string message) {
  fail_at(std::move(message), pos_);
}

// A syntax failure counts the offending byte as read.
void Parser::fail_peeked(std::string message) {
  fail_at(std::move(message), pos_ < text_.size() ? pos_ + 1 : pos_);
}

// The count starts at 128 and is lowered before the test, so 127 nested containers are accepted
// and the 128th is refused. This bounds the recursion of skip() and of the record readers. The
// closing bracket gives the level back through leave().
void Parser::enter() {
  if (--depth_left_ == 0) fail_peeked("recursion limit exceeded");
}

void Parser::begin_object() {
  enter();
  ++pos_;  // '{'
}

void Parser::begin_array() {
  enter();
  ++pos_;  // '['
}

// On true, pos_ is before the element, which the caller must then read. A missing element is left
// for the caller's peek() to report: after "[1," at the end of the text this returns true and
// peek() fails with the end-of-text message.
bool Parser::next_element(bool first) {
  skip_space();
  if (pos_ >= text_.size()) fail("EOF while parsing a list");
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    leave();
    return false;
  }
  if (!first) {
    if (c != ',') fail_peeked("expected `,` or `]`");
    ++pos_;
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == ']') fail_peeked("trailing comma");
  }
  return true;
}

// Expects pos_ on the opening quote and leaves it after the closing one. With a null out the
// string is checked in full but nothing is stored, which is how skip() uses it.
void Parser::scan_string(std::string* out) {
  ++pos_;  // opening quote
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text_.data());
  const size_t n = text_.size();
  // Start of the bytes that were accepted but not yet copied. They are appended in one go when a
  // quote or a backslash ends the run.
  size_t run = pos_;
  for (;;) {
    // Plain printable ASCII is the common case: copy it in runs.
    pos_ += detail::plain_run(text_.data() + pos_, n - pos_);
    if (pos_ >= n) fail("EOF while parsing a string");
    unsigned char c = s[pos_];
    if (c == '"') {
      if (out) out->append(text_.data() + run, pos_ - run);
      ++pos_;
      return;
    }
    if (c >= 0x80) {
      uint32_t cp = 0;
      size_t len = text::decode_utf8(text_, pos_, cp);
      if (len == 0) fail_peeked("invalid unicode code point");
      // The bytes stay part of the current run, so valid UTF-8 is copied unchanged with the text
      // around it.
      pos_ += len;
      continue;
    }
    if (c < 0x20) fail_peeked("control character (\\u0000-\\u001F) found while parsing a string");
    // A backslash escape.
    if (out) out->append(text_.data() + run, pos_ - run);
    ++pos_;
    if (pos_ >= n) fail("EOF while parsing a string");
    char e = text_[pos_++];
    switch (e) {
      case '"':
        if (out) out->push_back('"');
        break;
      case '\\':
        if (out) out->push_back('\\');
        break;
      case '/':
        if (out) out->push_back('/');
        break;
      case 'b':
        if (out) out->push_back('\b');
        break;
      case 'f':
        if (out) out->push_back('\f');
        break;
      case 'n':
        if (out) out->push_back('\n');
        break;
      case 'r':
        if (out) out->push_back('\r');
        break;
      case 't':
        if (out) out->push_back('\t');
        break;
      case 'u': {
        auto hex4 = [&]() -> uint32_t {
          // pos_ is at most n here, so the subtraction cannot wrap. Moving pos_ to the end makes
          // the failure point at the end of the text.
          if (n - pos_ < 4) {
            pos_ = n;
            fail("EOF while parsing a string");
          }
          uint32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            int h = hex_value(text_[pos_]);
            if (h < 0) fail_peeked("invalid escape");
            v = (v << 4) | static_cast<uint32_t>(h);
            ++pos_;
          }
          return v;
        };
        uint32_t cp = hex4();
        // A trailing surrogate can only follow a leading one.
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          for (char want : {'\\', 'u'}) {
            if (pos_ >= n) fail("EOF while parsing a string");
            if (text_[pos_] != want) fail_peeked("unexpected end of hex escape");
            ++pos_;
          }
          uint32_t low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
          // Each half carries ten bits. For D83D DE00 that is 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) append_utf8(*out, cp);
        break;
      }
      default:
        // The escape letter was already consumed, and fail_peeked() counts the byte at pos_ as
        // read, so step back to count it once.
        --pos_;
        fail_peeked("invalid escape");
    }
    // The escape itself has been replaced by its value, so the next run starts after it.
    run = pos_;
  }
}

// Checks the JSON grammar by hand, gathering the integer part on the way, and picks the kind:
// unsigned, negative or floating point. It stops at the first byte that cannot continue the number
// and leaves that byte to the caller, so 12x reads as 12 and the next step meets the x. peek()
// must have said kNumber, since the first byte is read without a bounds check.
Number Parser::read_number() {
  const size_t start = pos_;
  const size_t n = text_.size();
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= n) fail("EOF while parsing a value");
  auto digit = [&](size_t i) { return i < n && text_[i] >= '0' && text_[i] <= '9'; };
  if (!digit(pos_)) fail_peeked("invalid number");
  uint64_t significand = 0;
  bool overflow = false;
  if (text_[pos_] == '0') {
    ++pos_;
    // A leading zero must stand alone: 0 and 0.5 pass, 01 does not.
    if (digit(pos_)) fail_peeked("invalid number");
  } else {
    while (digit(pos_)) {
      unsigned d = static_cast<unsigned>(text_[pos_] - '0');
      // Tests before multiplying. With 1844674407370955161 gathered, a further 5 gives exactly the
      // 64-bit maximum and passes, while a further 6 sets the flag. The wrapped significand is
      // then not used, because the number is read again as floating point.
      if (significand > (std::numeric_limits<uint64_t>::max() - d) / 10) overflow = true;
      significand = significand * 10 + d;
      ++pos_;
    }
  }
  bool is_float = overflow;
  if (pos_ < n && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= n) fail("EOF while parsing a value");
    if (!digit(pos_)) fail_peeked("invalid number");
    while (digit(pos_)) ++pos_;
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= n) fail("EOF while parsing a value");
    if (!digit(pos_)) fail_peeked("invalid number");
    while (digit(pos_)) ++pos_;
  }
  Number out;
  if (!is_float) {
    if (!negative) {
      out.kind = Number::Kind::kUnsigned;
      out.u = significand;
      return out;
    }
    // Negative zero and integers below the 64-bit range are floating point.
    if (significand != 0 &&
        significand <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
      out.kind = Number::Kind::kNegative;
      // Negates in unsigned arithmetic, where wrapping is defined, so that 9223372036854775808
      // becomes the lowest int64_t. Negating it as a signed value would overflow.
      out.i = static_cast<int64_t>(0 - significand);
      return out;
    }
  }
  out.kind = Number::Kind::kFloat;
  const char* first = text_.data() + start;
  // Converts from the original characters rather than from the significand, which holds no
  // fraction or exponent and may have wrapped.
  auto r = std::from_chars(first, text_.data() + pos_, out.f);
  if (r.ec == std::errc::result_out_of_range) {
    if (too_large(text_.substr(start, pos_ - start))) fail("number out of range");
    // A number too small for a double, such as 1e-400, is accepted as zero and keeps its sign.
    out.f = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc()) {
    fail("invalid number");
  }
  return out;
}

// Checks only the letters given, not what follows them. A word that runs on, such as nullx, is
// caught by whatever reads next.
void Parser::expect_ident(std::string_view rest) {
  ++pos_;  // the first letter, already seen by peek()
  for (char want : rest) {
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    if (text_[pos_] != want) fail_peeked("expected ident");
    ++pos_;
  }
}

// Any first letter other than t is taken as the start of false, so peek() must have said kTrue or
// kFalse.
bool Parser::read_bool() {
  if (text_[pos_] == 't') {
    expect_ident("rue");
    return true;
  }
  expect_ident("alse");
  return false;
}

void Parser::read_null() {
  expect_ident("ull");
}

void Parser::skip_container() {
  bool object = text_[pos_] == '{';
  if (object) {
    begin_object();
    // Keys need a place to be unescaped into even though they are dropped. They are not compared,
    // so a key repeated inside a skipped object is accepted.
    std::string scratch;
    std::string_view key;
    for (bool first = true; next_key(first, scratch, key); first = false) {
      colon();
      skip();
    }
  } else {
    begin_array();
    for (bool first = true; next_element(first); first = false) skip();
  }
}

void Parser::skip() {
  switch (peek()) {
    case Token::kObject:
    case Token::kArray:
      skip_container();
      break;
    case Token::kString:
      scan_string(nullptr);
      break;
    case Token::kNumber:
      // Numbers are converted here too, so one that is out of range, such as 1e999, fails even
      // under a key the record does not know.
      read_number();
      break;
    case Token::kTrue:
    case Token::kFalse:
      read_bool();
      break;
    case Token::kNull:
      read_null();
      break;
  }
}

// The view points into the parsed text, so it is valid only as long as that text is. White space
// before the value is left out, but white space inside it is kept: from "  [1, 2] ," it returns
// "[1, 2]".
std::string_view Parser::capture() {
  peek();
  size_t start = pos_;
  skip();
  return text_.substr(start, pos_ - start);
}

// To be called after the outermost value has been read. Without it, text such as "{} x" would pass
// as a complete value.
void Parser::finish() {
  skip_space();
  if (pos_ < text_.size()) fail_peeked("trailing characters");
}

std::string describe(const Number& n) {
  switch (n.kind) {
    case Number::Kind::kUnsigned:
      return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::kNegative:
      return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::kFloat:
      break;
  }
  // Shortest text that reads back as the same value, with ".0" where it would look integral.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, n.f);
  std::string text(buf, r.ptr);
  // Finding n leaves inf and nan alone. 1 becomes 1.0 and -0 becomes -0.0, while 1e+30 stays as it
  // is.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return "floating point `" + text + "`";
}

// Called while the unwanted value is still unread. A malformed scalar fails with its own syntax
// message instead, since it is read to be described. A string x where a list belongs gives:
// invalid type: string "x", expected a sequence.
void Parser::invalid_type(std::string_view wanted) {
  std::string what;
  switch (peek()) {
    // A container is refused before it is entered: its bracket does not count as read.
    case Token::kObject:
      fail("invalid type: map, expected " + std::string(wanted));
    case Token::kArray:
      fail("invalid type: sequence, expected " + std::string(wanted));
    case Token::kString: {
      std::string scratch;
      what = "string ";
      // Quoting again escapes control characters and quotes, so the message shows the string as
      // JSON.
      append_quoted(what, read_string(scratch));
      break;
    }
    case Token::kNumber:
      what = describe(read_number());
      break;
    case Token::kTrue:
    case Token::kFalse:
      what = read_bool() ? "boolean `true`" : "boolean `false`";
      break;
    case Token::kNull:
      read_null();
      what = "null";
      break;
  }
  fail("invalid type: " + what + ", expected " + std::string(wanted));
}

// For a number of the right type whose value does not fit. The caller has already read it, so the
// position reported is the one after it, as with a scalar of the wrong type.
void Parser::invalid_value(const Number& n, std::string_view wanted) {
  fail("invalid value: " + describe(n) + ", expected " + std::string(wanted));
}

}  // namespace vexo::json
