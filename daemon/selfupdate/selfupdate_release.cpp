/*
 * Makes the input of an update test and reads back its results. A bundle is a map of paths to
 * contents, which is written to disk and zipped; the caller describes the zip's bytes in a package
 * record, and publishing puts that record into a manifest, signs the manifest and serves both list
 * and bytes from the fixture. Small helpers read files, modes and signal masks for the checks
 * afterwards. No state is shared between calls except the files on disk.
 */
#include "daemon/selfupdate/selfupdate_release.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include <vexo/dev_keys.h>

namespace vexo::selfupdate::testing {

namespace fs = std::filesystem;

// Both values go in unescaped, so they must not hold characters special to XML, such as & or <.
std::string info_plist(const std::string& bundle_id, const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n"
         "\t<key>CFBundleExecutable</key>\n\t<string>VEXO</string>\n"
         "\t<key>CFBundleIdentifier</key>\n\t<string>" +
         bundle_id +
         "</string>\n"
         "\t<key>CFBundleShortVersionString</key>\n\t<string>" +
         version + "</string>\n</dict>\n</plist>\n";
}

Bundle good_bundle(const std::string& version, const fs::path& installer_record,
                   const fs::path& opened_record) {
  Bundle b;
  b["Contents/Info.plist"] = {info_plist("vexo.vexo", version)};
  b["Contents/Resources/vexo-daemon"] = {"#!/bin/sh\necho new daemon\n", 0755};
  // Each also notes the signals it ignores, in "{record}.signals", before its record.
  const auto signals = [](const fs::path& record) {
    // $$ is the script's own process id, so the line describes the shell and not grep. As it is
    // written before the record, a test that has waited for the record can read it.
    return "grep SigIgn /proc/$$/status > '" + record.string() + ".signals'\n";
  };
  b["Contents/Resources/install_service.sh"] = {"#!/bin/sh\n" + signals(installer_record) +
                                                    "echo \"$1 $2\" > '" +
                                                    installer_record.string() + "'\n",
                                                0755};
  b["Contents/MacOS/VEXO"] = {
      "#!/bin/sh\n" + signals(opened_record) + "id -u > '" + opened_record.string() + "'\n", 0755};
  b["Contents/Frameworks/libvexo_native.so"] = {"not a library", 0644};
  return b;
}

void write_file(const fs::path& path, const std::string& content, unsigned mode) {
  fs::create_directories(path.parent_path());
  {
    // The inner scope closes the stream, so the content is flushed before the mode is set. The
    // chmod gives the exact mode, whatever the umask or an earlier file's mode.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  ::chmod(path.c_str(), mode);
}

// A file that is missing or cannot be opened gives an empty string, so a test can poll for one
// that appears later.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Looks at a symbolic link itself, not its target; 0 means that the path could not be read.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Content that starts with "->" makes a symbolic link: "->../x" links to ../x, and the mode is
// ignored. Use a fresh `dir`, since anything already under VEXO.app or in package.zip ends up in
// the result.
std::string zip_bundle(const Bundle& bundle, const fs::path& dir) {
  fs::create_directories(dir / "VEXO.app");
  for (const auto& [name, file] : bundle) {
    if (file.content.rfind("->", 0) == 0) {
      fs::create_directories((dir / "VEXO.app" / name).parent_path());
      fs::create_symlink(file.content.substr(2), dir / "VEXO.app" / name);
    } else {
      write_file(dir / "VEXO.app" / name, file.content, file.mode);
    }
  }
  const fs::path zip = dir / "package.zip";
  // Run from inside `dir` so that entry names start with VEXO.app/; -y stores links as links
  // instead of copying their targets.
  const std::string cmd = "cd '" + dir.string() + "' && zip -qry package.zip VEXO.app";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("zip failed");
  return read_file(zip);
}

namespace {

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string sign(const std::string& message) {
  FILE* f = std::fopen(dev::kReleaseKey, "r");
  if (!f) throw std::runtime_error("no development release key");
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!key) throw std::runtime_error("unreadable development release key");
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char sig[64];
  size_t sig_len = sizeof sig;
  // No digest is named and the message is signed in one call, the form that Ed25519 keys require.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
  EVP_DigestSign(ctx, sig, &sig_len, reinterpret_cast<const unsigned char*>(message.data()),
                 message.size());
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  // 64 signature bytes become 88 base64 characters and a final NUL, which the returned length
  // leaves out.
  unsigned char b64[128];
  int n = EVP_EncodeBlock(b64, sig, static_cast<int>(sig_len));
  return std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n));
}

}  // namespace

// The signature covers the manifest's raw text. Embedding that text as a JSON string lets a reader
// decode exactly the signed bytes, with no need to format them again.
std::string signed_list(const std::string& manifest_text) {
  return "{\"manifest\":" + json_string(manifest_text) +
         ",\"signature\":" + json_string(sign(manifest_text)) + "}";
}

std::string manifest(const std::string& version, const std::optional<update::Package>& package) {
  std::string m = "{\"version\":" + json_string(version) +
                  ",\"notes\":\"Fixes.\",\"downloads\":{\"macos\":{\"url\":"
                  "\"https://example.invalid/VEXO.dmg\"}}";
  if (package) {
    m += ",\"packages\":{\"macos\":{\"file\":" + json_string(package->file) +
         ",\"sha256\":" + json_string(package->sha256) +
         ",\"size\":" + std::to_string(package->size) + "}}";
  }
  return m + "}";
}

// The package's hash and size are not computed from `bytes`, so a test can also offer a package
// that does not match its description.
void publish(fixture::TestService& service, const std::string& version,
             const std::optional<update::Package>& package, const std::string& bytes) {
  service.on("GET", "/v1/updates", fixture::Reply::json(signed_list(manifest(version, package))));
  if (package) {
    fixture::Reply file;
    file.body = bytes;
    service.on("GET", "/v1/updates/files/" + package->file, file);
  }
}

// Mask 0000000000001000 has bit 12 set, which is signal 13, SIGPIPE. Failure sets all bits, so a
// check that some signal is not ignored fails on an unreadable line.
uint64_t ignored_signals(const std::string& line) {
  const std::string prefix = "SigIgn:\t";
  if (line.rfind(prefix, 0) != 0) return ~uint64_t{0};
  char* end = nullptr;
  const uint64_t mask = std::strtoull(line.c_str() + prefix.size(), &end, 16);
  // The newline must directly follow the digits, so a line cut off halfway is not taken for a
  // smaller mask.
  return end && *end == '\n' ? mask : ~uint64_t{0};
}

// Process 1234567 gets 3234567; results stay between 3000000 and 3999999.
uid_t unused_uid() {
  // Far above the ranges that accounts use; distinct per test process, which ctest runs in
  // parallel.
  return static_cast<uid_t>(3000000 + ::getpid() % 1000000);
}

}  // namespace vexo::selfupdate::testing
