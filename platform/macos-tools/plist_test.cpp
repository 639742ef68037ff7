#include "platform/macos-tools/plist.h"

#include <gtest/gtest.h>

namespace vexo::macos_tools::plist {
namespace {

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

TEST(MacosPlist, RefusesMalformedDocuments) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "expected an element at byte 0"},
      {"<dict></dict>", "expected <plist> at byte 0"},
      {"<plist><dict><string>x</string></dict></plist>", "expected <key> at byte 13"},
      {"<plist><dict><key>a</key><string>x</dict></plist>", "expected </string> at byte 34"},
      {"<plist><dict><key>a</key><string>1</string><key>a</key><string>2</string></dict></plist>",
       "duplicate key a at byte 43"},
      {"<plist><string>&bogus;</string></plist>", "unknown entity &bogus; at byte 15"},
      {"<plist><string>&#0;</string></plist>", "bad character reference at byte 15"},
      {"<plist><integer> </integer></plist>", "empty <integer> at byte 7"},
      {"<plist><blob/></plist>", "unknown element <blob> at byte 7"},
      {"<plist><string>x</string></plist>trailing", "unexpected content after </plist> at byte 33"},
      {"<plist><string>a<b/></string></plist>", "unexpected element inside <string> at byte 16"},
  };
  for (const auto& [doc, want] : cases) {
    auto got = parse(doc);
    ASSERT_FALSE(got) << doc;
    EXPECT_EQ(got.error(), want) << doc;
  }
}

TEST(MacosPlist, LimitsNesting) {
  std::string doc = "<plist>";
  for (int i = 0; i < 1000; ++i) doc += "<array>";
  auto got = parse(doc);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().find("nested too deeply"), std::string::npos) << got.error();
}

}  // namespace
}  // namespace vexo::macos_tools::plist
