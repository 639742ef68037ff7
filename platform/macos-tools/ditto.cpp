// ditto: unpacks a zip archive (-x -k) with unzip, or copies a folder with cp.
#include <cstdio>
#include <filesystem>

#include "platform/macos-tools/tool.h"

namespace vexo::macos_tools {

namespace {

constexpr std::string_view kForms =
    "  ditto -x -k <archive.zip> <folder>   unpack a zip archive into a folder\n"
    "  ditto <source> <destination>         copy a file or folder with everything in it\n";

bool is_operand(const std::string& s) {
  return !s.empty() && s[0] != '-';
}

int unpack(const std::string& archive, const std::string& folder) {
  // ditto creates the destination with its parents; unzip only makes the last folder.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "ditto: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  // -o: overwrite without asking, as ditto does; -q: only problems are printed.
  int status = run_child({"unzip", "-q", "-o", archive, "-d", folder});
  if (status == 0) return 0;
  std::fprintf(stderr, "ditto: cannot unpack %s: unzip ended with status %d\n", archive.c_str(),
               status);
  return 1;
}

int copy(const std::string& source, const std::string& destination) {
  // -T: the destination is the copy itself, never a folder to copy into, as with ditto.
  int status = run_child({"cp", "-a", "-T", "--", source, destination});
  if (status == 0) return 0;
  std::fprintf(stderr, "ditto: cannot copy %s to %s: cp ended with status %d\n", source.c_str(),
               destination.c_str(), status);
  return 1;
}

}  // namespace

int ditto(const Args& args) {
  if (args.size() == 4 && args[0] == "-x" && args[1] == "-k" && is_operand(args[2]) &&
      is_operand(args[3])) {
    return unpack(args[2], args[3]);
  }
  if (args.size() == 2 && is_operand(args[0]) && is_operand(args[1])) {
    return copy(args[0], args[1]);
  }
  return refuse("ditto", args, kForms);
}

}  // namespace vexo::macos_tools
