/*
 * Feeds XML and hand-assembled binary property lists to parse, then checks the text extract_raw
 * returns for scalars and the error text for refused documents and key paths. Binary documents
 * come from two helpers: bytes spells out encoded objects, and bplist joins them with an offset
 * table and trailer. Successful parses are asserted before the result is dereferenced. The nesting
 * test goes far past the depth limit, then checks a document exactly on it.
 */
#include "platform/macos-tools/plist.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace vexo::macos_tools::plist {
namespace {

// Padding matters here: the spaces around 0.9.1 belong to a string and must survive, while those
// around 42 surround an integer and must go.
constexpr char kInfo[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- written by hand -->
<dict>
	<key>CFBundleIdentifier</key>
	<string>vexo.vexo</string>
	<key>CFBundleShortVersionString</key>
	<string> 0.9.1 </string>
	<key>Escaped</key><string>a &lt;b&gt; &amp; &quot;c&quot; &#233;&#x1F600;</string>
	<key>Raw</key><string><![CDATA[<not a tag>]]></string>
	<key>Empty</key><string/>
	<key>Count</key><integer> 42 </integer>
	<key>Ratio</key><real>1.5</real>
	<key>On</key><true/>
	<key>Off</key><false/>
	<key>Nested</key>
	<dict>
		<key>Inner</key><string>deep</string>
		<key>List</key><array><string>zero</string><integer>1</integer></array>
	</dict>
</dict>
</plist>
)";

// Numeric references must come back as UTF-8: decimal 233 as C3 A9, hexadecimal 1F600 as F0 9F 98
// 80. Array items are addressed by an index from zero.
TEST(MacosPlist, ExtractsRawValues) {
  auto root = parse(kInfo);
  ASSERT_TRUE(root) << root.error();
  const std::pair<const char*, const char*> cases[] = {
      {"CFBundleIdentifier", "vexo.vexo"},
      {"CFBundleShortVersionString", " 0.9.1 "},  // strings as written; callers trim
      {"Escaped", "a <b> & \"c\" \xC3\xA9\xF0\x9F\x98\x80"},
      {"Raw", "<not a tag>"},
      {"Empty", ""},
      {"Count", "42"},
      {"Ratio", "1.5"},
      {"On", "true"},
      {"Off", "false"},
      {"Nested.Inner", "deep"},
      {"Nested.List.0", "zero"},
      {"Nested.List.1", "1"},
  };
  for (const auto& [key, want] : cases) {
    auto got = extract_raw(*root, key);
    ASSERT_TRUE(got) << key << ": " << got.error();
    EXPECT_EQ(*got, want) << key;
  }
}

// Count.x steps into a scalar and Nested.List.2 is one past a two-item array; both read as an
// absent key. Nested exists but is a dictionary, so its error differs.
TEST(MacosPlist, RefusesMissingKeysAndContainers) {
  auto root = parse(kInfo);
  ASSERT_TRUE(root);
  const std::pair<const char*, const char*> cases[] = {
      {"CFBundleVersion", "No value at that key path or invalid key path: CFBundleVersion"},
      {"Nested.List.2", "No value at that key path or invalid key path: Nested.List.2"},
      {"Count.x", "No value at that key path or invalid key path: Count.x"},
      {"Nested", "the value at Nested is not a string, number, date or boolean"},
  };
  for (const auto& [key, want] : cases) {
    auto got = extract_raw(*root, key);
    ASSERT_FALSE(got) << key;
    EXPECT_EQ(got.error(), want);
  }
}

/// A binary property list of `objects` (each its encoded bytes), object 0 the top, with one-byte
/// offsets and references unless the list is long.
std::string bplist(const std::vector<std::string>& objects, size_t size = 1) {
  // Big-endian: filled from the last byte back, so be(258, 2) gives 01 02. Bits beyond n bytes are
  // dropped, so size must fit the largest offset.
  auto be = [](uint64_t v, size_t n) {
    std::string out(n, '\0');
    for (size_t i = n; i-- > 0; v >>= 8) out[i] = static_cast<char>(v & 0xFF);
    return out;
  };
  std::string out = "bplist00";
  std::vector<size_t> offsets;
  for (const auto& o : objects) {
    // Taken before the object is appended and counted from the start of the header, so object 0 is
    // at offset 8.
    offsets.push_back(out.size());
    out += o;
  }
  const size_t table = out.size();
  for (size_t at : offsets) out += be(at, size);
  // The trailer is 32 bytes: six zeros, the offset and reference widths, then eight bytes each for
  // the object count, the top object's index and the table's position.
  out += std::string(6, '\0') + be(size, 1) + be(size, 1);
  return out + be(objects.size(), 8) + be(0, 8) + be(table, 8);
}

// Counts its bytes from the list, so zero bytes are kept; a plain string literal would end at the
// first one.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

// D6 opens a dictionary of six entries: references 1 to 6 are the keys, 7 to 12 their values in
// the same order. The date is the double 86400, seconds after 2001-01-01, hence 2 January; data
// comes back as base64.
TEST(MacosPlist, ReadsBinaryLists) {
  // {"CFBundleIdentifier": "vexo.vexo", "Count": 42, "On": true, "Ratio": 1.5,
  //  "When": 2001-01-02T00:00:00Z, "Blob": <01 02 03>}
  const std::string doc = bplist({
      bytes({0xD6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
      "\x5F\x10\x12"
      "CFBundleIdentifier",
      "\x55"
      "Count",
      "\x52On",
      "\x55Ratio",
      "\x54When",
      "\x54"
      "Blob",
      "\x59vexo.vexo",
      bytes({0x10, 42}),
      bytes({0x09}),
      bytes({0x23, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}),
      bytes({0x33, 0x40, 0xF5, 0x18, 0, 0, 0, 0, 0}),
      bytes({0x43, 1, 2, 3}),
  });
  auto root = parse(doc);
  ASSERT_TRUE(root) << root.error();
  const std::pair<const char*, const char*> cases[] = {
      {"CFBundleIdentifier", "vexo.vexo"}, {"Count", "42"},  {"On", "true"}, {"Ratio", "1.5"},
      {"When", "2001-01-02T00:00:00Z"},    {"Blob", "AQID"},
  };
  for (const auto& [key, want] : cases) {
    auto got = extract_raw(*root, key);
    ASSERT_TRUE(got) << key << ": " << got.error();
    EXPECT_EQ(*got, want) << key;
  }
}

TEST(MacosPlist, Refusals) {
  const std::string a = "\x51"
                        "a",
                    one =
                        "\x51"
                        "1",
                    five = bytes({0x10, 5});
  // In the binary cases D2 is a two-entry dictionary, keys first. References 1, 1, 2, 3 name key
  // "a" twice; 3, 1, 2, 2 make the integer 5 a key.
  const std::pair<std::string, const char*> cases[] = {
      {"", "not a property list"},
      {"<plist><dict><string>x</string></dict></plist>", "not a property list"},
      {"<plist><dict><key>a</key><string>x</dict></plist>", "not a property list"},
      {"<plist><string>&bogus;</string></plist>", "not a property list"},
      {"<plist><blob/></plist>", "not a property list"},
      {"bplist00\x01\x02", "not a property list"},
      // A key repeated: libplist would keep one value (XML) or both (binary) without a word.
      {"<plist><dict><key>a</key><string>1</string><key>a</key><string>2</string></dict></plist>",
       "a dictionary repeats a key"},
      {"<plist><array><dict><key>b</key><true/></dict><dict><key>a</key><false/><key>a</key>"
       "<true/></dict></array></plist>",
       "a dictionary repeats a key"},
      {bplist({bytes({0xD2, 1, 1, 2, 3}), a, one, five}), "a dictionary repeats a key"},
      // A binary dictionary key that is not a string.
      {bplist({bytes({0xD2, 3, 1, 2, 2}), a, one, five}), "not a property list"},
  };
  for (const auto& [doc, want] : cases) {
    auto got = parse(doc);
    ASSERT_FALSE(got) << doc;
    EXPECT_EQ(got.error(), want) << doc;
  }
  // Markup inside comments, CDATA and strings is not structure.
  auto quoted = parse(
      "<plist><!-- <key>x</key> <array> --><dict><key>a</key><string><![CDATA[<key>]]></string>"
      "</dict></plist>");
  ASSERT_TRUE(quoted) << quoted.error();
  EXPECT_EQ(*extract_raw(*quoted, "a"), "<key>");
}

TEST(MacosPlist, LimitsNestingBeforeLibplistRecursesIntoIt) {
  // Deep enough that libplist's own recursion would run out of stack.
  constexpr size_t kLevels = 300000;
  std::string xml = "<plist>";
  for (size_t i = 0; i < kLevels; ++i) xml += "<array>";
  for (size_t i = 0; i < kLevels; ++i) xml += "</array>";
  xml += "</plist>";
  std::vector<std::string> chain;
  for (size_t i = 0; i < kLevels; ++i) {
    const size_t next = i + 1;
    // A1 is an array of one item, followed by a three-byte reference to the next object: 65536 is
    // 01 00 00. Two bytes could not number 300000 levels, so bplist gets size 3 as well.
    chain.push_back(bytes({0xA1, static_cast<int>(next >> 16), static_cast<int>((next >> 8) & 0xFF),
                           static_cast<int>(next & 0xFF)}));
  }
  // Object 300000, a plain true, ends the chain that the last array points to.
  chain.push_back(bytes({0x09}));
  for (const std::string& doc : {xml, bplist(chain, 3)}) {
    auto got = parse(doc);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "nested too deeply");
  }
  // 200 levels are read.
  std::string ok = "<plist>";
  // The limit is inclusive, so this pins the largest depth that must still parse.
  for (int i = 0; i < 200; ++i) ok += "<array>";
  for (int i = 0; i < 200; ++i) ok += "</array>";
  EXPECT_TRUE(parse(ok + "</plist>"));
}

}  // namespace
}  // namespace vexo::macos_tools::plist
