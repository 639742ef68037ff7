// plutil: prints one value of an XML property list (-extract <keypath> raw -o - <file>).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/macos-tools/plist.h"
#include "platform/macos-tools/tool.h"

namespace vexo::macos_tools {

namespace {

constexpr std::string_view kForms =
    "  plutil -extract <keypath> raw -o - <file.plist>   print one value of an XML property list\n";

// An Info.plist is a few kilobytes; anything this large is not one.
constexpr std::streamoff kMaxFileSize = 16 << 20;

// Returns the exit status: 0 once the value is written, 1 after any failure, with the reason on
// standard error.
int extract(const std::string& keypath, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "plutil: %s: cannot be opened\n", file.c_str());
    return 1;
  }
  in.seekg(0, std::ios::end);
  // The size is checked before the content is loaded into memory. A file of exactly 16 MiB still
  // passes.
  if (in.tellg() > kMaxFileSize) {
    std::fprintf(stderr, "plutil: %s: too large for a property list\n", file.c_str());
    return 1;
  }
  in.seekg(0);
  std::ostringstream buf;
  buf << in.rdbuf();
  std::string doc = buf.str();
  // A prefix test: rfind from position 0 can match nowhere else. It has to come before
  // plist::parse, which reads binary lists too.
  if (doc.rfind("bplist", 0) == 0) {
    std::fprintf(stderr, "plutil: %s: binary property lists are not supported here\n",
                 file.c_str());
    return 1;
  }
  auto root = plist::parse(doc);
  if (!root) {
    std::fprintf(stderr, "plutil: %s: not an XML property list: %s\n", file.c_str(),
                 root.error().c_str());
    return 1;
  }
  auto value = plist::extract_raw(*root, keypath);
  if (!value) {
    std::fprintf(stderr, "plutil: %s: Could not extract value, error: %s\n", file.c_str(),
                 value.error().c_str());
    return 1;
  }
  // Written by length, so a zero byte in the value would not cut it short.
  std::fwrite(value->data(), 1, value->size(), stdout);
  std::fputc('\n', stdout);
  // Output may still be buffered, so a full disk can first show up at this flush.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int plutil(const Args& args) {
  // The size test comes first, which keeps the indexing in range. A file name starting with a dash
  // is refused.
  if (args.size() == 6 && args[0] == "-extract" && !args[1].empty() && args[2] == "raw" &&
      args[3] == "-o" && args[4] == "-" && !args[5].empty() && args[5][0] != '-') {
    return extract(args[1], args[5]);
  }
  return refuse("plutil", args, kForms);
}

}  // namespace vexo::macos_tools
