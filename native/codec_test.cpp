// The bridge codec and envelopes byte for byte, and the table's fingerprint.
#include "native/codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexo::bridge {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes into a vector because the Writer is local and its storage cannot be used after
// the return. A failed write is recorded by EXPECT_TRUE, which lets the test go on to the byte
// comparison.
template <class T>
Bytes encoded(const T& value) {
  Writer w;
  encode(w, value);
  EXPECT_TRUE(w.ok());
  return Bytes(w.data(), w.data() + w.size());
}

// Succeeds only when the value decodes and the reader has nothing remaining, so trailing bytes
// count as a failure too.
template <class T>
std::optional<T> decoded(const Bytes& bytes, std::string* why = nullptr) {
  Reader r(bytes.data(), static_cast<int64_t>(bytes.size()));
  T value{};
  if (!decode(r, value) || r.remaining() != 0) {
    // A reader that is still ok is reported as left-over bytes; otherwise `why` receives the
    // reader's own complaint.
    if (why) *why = r.ok() ? "left over" : r.error();
    return std::nullopt;
  }
  return value;
}

TEST(BridgeCodec, EdgeCasesByteForByte) {
  // A text is a four-byte length, lowest byte first, then its bytes without a terminator: 9
  // becomes 9, 0, 0, 0.
  EXPECT_EQ(encoded(std::string("wireguard")),
            (Bytes{9, 0, 0, 0, 'w', 'i', 'r', 'e', 'g', 'u', 'a', 'r', 'd'}));
  EXPECT_EQ(encoded(Opt<U32>()), (Bytes{0}));
  // A present optional is the byte 1 followed by the value; an absent one is the single byte 0,
  // with no room kept for the value.
  EXPECT_EQ(encoded(Opt<U32>(60)), (Bytes{1, 60, 0, 0, 0}));
  EXPECT_EQ(encoded(std::string()), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(encoded(List<Text>()), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(encoded(U64{0x0102030405060708}), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
  // The explicit length 3 keeps the zero byte inside the string; built from the bare literal, it
  // would end after "a".
  EXPECT_EQ(encoded(std::string("a\0b", 3)), (Bytes{3, 0, 0, 0, 'a', 0, 'b'}));
  // A record is its fields one after another in table order, with no header, field count or
  // padding.
  EXPECT_EQ(encoded(CountryView{"RO", "Romania"}),
            (Bytes{2, 0, 0, 0, 'R', 'O', 7, 0, 0, 0, 'R', 'o', 'm', 'a', 'n', 'i', 'a'}));
}

TEST(BridgeCodec, EnvelopesByteForByte) {
  Writer ok;
  encode_success(ok, std::string("0.8.30"));
  EXPECT_EQ(Bytes(ok.data(), ok.data() + ok.size()),
            (Bytes{0, 6, 0, 0, 0, '0', '.', '8', '.', '3', '0'}));

  Writer nothing;
  // Nothing adds no bytes of its own, so the kind byte 0 is the whole envelope.
  encode_success(nothing, Nothing{});
  EXPECT_EQ(Bytes(nothing.data(), nothing.data() + nothing.size()), (Bytes{0}));

  Writer error;
  encode_text_envelope(error, EnvelopeKind::Error, "unexpected answer from the service");
  // One kind byte, four length bytes and 34 bytes of text make 39. ASSERT stops the test here on a
  // mismatch, before the bytes are indexed.
  ASSERT_EQ(error.size(), 39u);
  EXPECT_EQ(error.data()[0], 1);
  EXPECT_EQ(error.data()[1], 34);
}

TEST(BridgeCodec, DaemonStatusComingAbsentOrEmpty) {
  DaemonStatus status;
  const Bytes absent = encoded(status);
  EXPECT_EQ(absent.back(), 0);  // absent list of countries: one byte
  // A present but empty list is the presence byte 1 and a four-byte count of 0, five bytes where
  // the absent list took one. Hence the difference of 4 below.
  status.coming = List<CountryView>{};
  const Bytes empty = encoded(status);
  ASSERT_EQ(empty.size(), absent.size() + 4);
  EXPECT_EQ(Bytes(empty.end() - 5, empty.end()), (Bytes{1, 0, 0, 0, 0}));
}

TEST(BridgeCodec, RecordsRoundTrip) {
  DaemonStatus status;
  status.state = "error";
  status.error = "no route";
  status.protocol = "WireGuard";
  status.locations = {{"se-sto", "Sweden", "Stockholm", "SE"}, {"x", {}, {}, {}}};
  status.stopped_domain = "bad.example";
  status.stopped_at = 1700000000;
  status.disconnect_after = 60;
  status.account_number = "1234123412341234";
  // The largest 64-bit value would come back changed if it passed through a narrower type on the
  // way.
  status.paid_until = UINT64_MAX;
  status.coming = List<CountryView>{{"FI", "Finland"}};
  status.auto_connect = true;
  // Comparing the optional with the record also fails when decoding returned nullopt, so no
  // separate check is needed.
  EXPECT_EQ(decoded<DaemonStatus>(encoded(status)), status);
  // The size pass that lets an envelope allocate once agrees with the writer.
  EXPECT_EQ(encoded_size(status), encoded(status).size());
  EXPECT_EQ(encoded_size(DaemonStatus{}), encoded(DaemonStatus{}).size());

  // The differing numbers make a value that lands in a neighbouring field show up as an
  // inequality.
  PlansView plans{"EUR", {{"1m", 1, 500}}, 1, 2, 3, {"btc", "xmr"}, 5, 6, 7, 8, 9, {"a", "b"}};
  EXPECT_EQ(decoded<PlansView>(encoded(plans)), plans);
  AccountInfo info{"1", 2, true, 3, {{"k", "n", true}}, {{"1.2.3.4", "se", 9}}};
  EXPECT_EQ(decoded<AccountInfo>(encoded(info)), info);
}

TEST(BridgeCodec, BoolAndPresenceTakeAnyNonZeroByte) {
  EXPECT_EQ(decoded<bool>({2}), true);
  EXPECT_EQ(decoded<bool>({0}), false);
  // The presence byte 0xff counts as present, and the four bytes after it are still read as the
  // value 5.
  EXPECT_EQ(decoded<Opt<U32>>({0xff, 5, 0, 0, 0}), Opt<U32>(5));
}

TEST(BridgeCodec, MalformedInputFailsWithAFixedReason) {
  struct Case {
    Bytes bytes;
    const char* why;
  };
  // Lengths are signed and read lowest byte first: four 0xff bytes are -1 and {0, 0, 0, 0x80} is
  // the smallest 32-bit value, both negative. {0xff, 0xff, 0xff, 0x7f} is 2147483647, a valid
  // length that runs past the buffer instead. In the first UTF-8 case, 0xc3 opens a two-byte
  // sequence that 0x28 cannot continue.
  const std::vector<Case> cases = {
      {{}, "the buffer ends before the value does"},
      {{3, 0, 0}, "the buffer ends before the value does"},
      {{3, 0, 0, 0, 'a', 'b'}, "the buffer ends before the value does"},
      {{0xff, 0xff, 0xff, 0xff}, "a length or count is negative"},
      {{0, 0, 0, 0x80}, "a length or count is negative"},
      {{0xff, 0xff, 0xff, 0x7f, 'a'}, "the buffer ends before the value does"},
      {{2, 0, 0, 0, 0xc3, 0x28}, "a text is not UTF-8"},
      {{3, 0, 0, 0, 0xed, 0xa0, 0x80}, "a text is not UTF-8"},  // a surrogate
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(decoded<std::string>(c.bytes, &why), std::nullopt);
    EXPECT_EQ(why, c.why);
  }
}

TEST(BridgeCodec, HugeCountFailsWithoutReservingForIt) {
  // A count near 2^31 over a few bytes must end at the buffer's end, not allocate 2^31 items.
  Bytes bytes{0xff, 0xff, 0xff, 0x7f, 1, 0, 0, 0, 'x'};
  std::string why;
  // The first item, a text of length 1 holding 'x', uses up the buffer, so the second item is
  // where reading fails.
  EXPECT_EQ(decoded<List<Text>>(bytes, &why), std::nullopt);
  EXPECT_EQ(why, "the buffer ends before the value does");
}

TEST(BridgeCodec, AnswersDecodeStrictly) {
  const Bytes version{0, 6, 0, 0, 0, '0', '.', '8', '.', '3', '0'};
  auto a = decode_answer<OpId::core_version>(version.data(), static_cast<int64_t>(version.size()));
  EXPECT_EQ(a.kind, decltype(a)::Kind::Success);
  EXPECT_EQ(a.value, "0.8.30");

  const Bytes panic{3, 2, 0, 0, 0, 'n', 'o'};
  auto p = decode_answer<OpId::daemon_status>(panic.data(), static_cast<int64_t>(panic.size()));
  EXPECT_EQ(p.kind, decltype(p)::Kind::Panic);
  EXPECT_EQ(p.text, "no");

  // A lone kind byte 2 or 4, or a success kind followed by bytes that are not exactly this
  // operation's value, must be told apart from a real answer.
  for (const Bytes& bad : {Bytes{2}, Bytes{4}, Bytes{0, 6, 0, 0, 0, '0'}, Bytes{0, 0}}) {
    auto m = decode_answer<OpId::init_app>(bad.data(), static_cast<int64_t>(bad.size()));
    EXPECT_EQ(m.kind, decltype(m)::Kind::Malformed);
  }
}

TEST(BridgeTable, HashIsFnv1aOfTheCanonicalText) {
  EXPECT_EQ(fnv1a(""), 2166136261u);
  EXPECT_EQ(fnv1a("a"), 0xe40c292cu);
  // The array's size includes the terminating zero; hashing that too would give another
  // fingerprint.
  const std::string_view text(kCanonicalText, sizeof kCanonicalText - 1);
  // The hash is computed unsigned, while the exported constant is a signed 32-bit number, so the
  // cast comes before the comparison.
  EXPECT_EQ(kContentHash, static_cast<int32_t>(fnv1a(text)));
  EXPECT_NE(text.find("op 21 daemon_set_disconnect_after Async Opt<U32> DaemonStatus Text\n"),
            std::string_view::npos);
  EXPECT_NE(text.find("record CountryView Text code; Text name;\n"), std::string_view::npos);
  // Ids run from 1 to 32, so 0 and 33 are the nearest values outside the table on either side.
  EXPECT_EQ(find_operation(0), nullptr);
  EXPECT_EQ(find_operation(33), nullptr);
  EXPECT_EQ(find_operation(25)->name, "daemon_status");
}

}  // namespace
}  // namespace vexo::bridge
