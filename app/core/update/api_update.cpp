// The release list and the streaming download of an update package.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <vexo/build_settings.h>
#include "app/core/api/api.h"
#include "app/core/api/api_http.h"
#include "app/core/api/api_net.h"
#include "app/core/base/fd.h"
#include "app/core/base/sha256.h"
#include "app/core/base/text.h"

namespace vexo::api {
namespace {

// This size is used both for the reads that fetch the head and for the buffer that streams the
// body.
constexpr size_t kDownloadReadSize = 65536;
constexpr size_t kMostHeadBytes = 16384;

// The package file: never reached through a symbolic link, private to its owner.
class PackageFile {
 public:
  Result<void, std::string> open(const std::string& path) {
    // O_TRUNC empties a file that is already there, so a shorter package cannot keep the tail of a
    // longer one.
    fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd_) return Err(net::system_text(errno));
    // An existing file keeps its mode through O_CREAT; the package must not be readable by others.
    if (::fchmod(fd_.get(), 0600) != 0) return Err(net::system_text(errno));
    return Ok();
  }
  Result<void, std::string> write(const char* data, size_t size) {
    if (auto written = write_all(fd_.get(), std::string_view(data, size)); !written) {
      return Err(net::system_text(written.error()));
    }
    return Ok();
  }
  // Call this last, since no write can follow the close. fsync comes first so that success means
  // the bytes were handed to the disk, and the result of close is checked because some file
  // systems report a write error only there.
  Result<void, std::string> sync_and_close() {
    if (::fsync(fd_.get()) != 0) return Err(net::system_text(errno));
    if (const int closed = fd_.close(); closed != 0) return Err(net::system_text(closed));
    return Ok();
  }

 private:
  UniqueFd fd_;
};

}  // namespace

// There are three outcomes: an error, an empty optional when there is nothing to install, or an
// offer. The list goes through update::verify before update::offer looks at its version.
Result<std::optional<update::UpdateOffer>, ApiError> Client::update() const {
  using Offer = std::optional<update::UpdateOffer>;
  auto answer = send("GET", "/v1/updates", std::nullopt, "");
  if (!answer) return Err(std::move(answer).error());
  // This is tested before decoding because the body of a 404 need not be JSON.
  if (answer->status == 404) return Offer();  // no release is published
  auto signed_list = decode_answer<update::Signed>(*answer);
  if (!signed_list) return Err(std::move(signed_list).error());
  auto manifest =
      update::verify(signed_list->manifest, signed_list->signature, build::kReleasePublicKey);
  // A list that fails verification is reported like a service that did not answer, with the reason
  // from verify inside the text.
  if (!manifest) return Err(ApiError::unreachable(std::move(manifest).error()));
  return Offer(update::offer(*manifest, build::kVersion, build::kPlatform));
}

// The unlink runs on every failure of fetch_to, even one before the file is opened, so an older
// file at the destination is removed too. Its own result is ignored, and the caller gets the first
// error.
Result<void, std::string> Client::download_package(const update::Package& package,
                                                   const std::string& destination) const {
  auto done = fetch_to(package, destination);
  // A failed download never leaves a partial or unchecked package behind.
  if (!done) ::unlink(destination.c_str());
  return done;
}

// Until the digest comparison at the end, the file on disk holds unchecked bytes. A caller must
// therefore remove it on error, as download_package does.
Result<void, std::string> Client::fetch_to(const update::Package& package,
                                           const std::string& destination) const {
  // The name goes into the request path unescaped, so this check must come before the request is
  // built.
  if (!update::valid_file_name(package.file)) return Err(std::string("bad package name"));
  auto connection = open(limits_.download_read);
  if (!connection) return Err(connection.error().text());
  const std::string path = "/v1/updates/files/" + package.file;
  if (auto written = connection->write(http::plain_get(path, connection->host())); !written) {
    return Err(written.error());
  }

  // One deadline covers the head and the whole body. It starts after the request is written, so
  // connecting does not count against it.
  const auto deadline = net::Clock::now() + limits_.download;
  std::vector<char> buffer(kDownloadReadSize);

  auto head =
      http::read_answer([&](char* data, size_t size) { return connection->read(data, size); },
                        deadline, kMostHeadBytes, http::Until::kHead, kDownloadReadSize);
  if (!head) {
    using Kind = http::ReadFailure::Kind;
    switch (head.error().kind) {
      case Kind::kRead:
        return Err(head.error().text);
      case Kind::kEnded:
        return Err(std::string("no answer"));
      case Kind::kTooSlow:
        return Err(std::string("the download was too slow"));
      case Kind::kTooBig:
        break;
    }
    return Err(std::string("unexpected answer"));
  }
  const std::string& received = *head;
  // The head ends after the blank line, and whatever follows is already body. For "HTTP/1.1 200
  // OK\r\n\r\n" find gives 15, so the body starts at 19.
  const size_t head_end = received.find("\r\n\r\n") + 4;
  const auto status =
      http::status(text::lossy_utf8(std::string_view(received).substr(0, head_end)));
  if (!status) return Err(std::string("no answer"));
  if (*status == 404) return Err(std::string("the update is not on the VEXO service"));
  if (*status != 200) return Err("the VEXO service answered " + std::to_string(*status));

  // The file is opened only after a 200, so the body of an error answer is never written to it.
  PackageFile file;
  if (auto opened = file.open(destination); !opened) return opened;
  Sha256 digest;
  uint64_t count = 0;
  // Every chunk is counted before it is hashed or written, so nothing past the size lands on disk.
  auto take = [&](const char* data, size_t size) -> Result<void, std::string> {
    count += size;
    // With a size of 1234 and 1200 bytes taken, a chunk of 100 makes 1300 and is refused whole.
    if (count > package.size) return Err(std::string("the update is bigger than it should be"));
    digest.add(std::string_view(data, size));
    return file.write(data, size);
  };

  // Body bytes that arrived with the head must go through take first, or the digest and the file
  // would lack their beginning.
  if (auto first = take(received.data() + head_end, received.size() - head_end); !first) {
    return first;
  }
  // The loop does not stop once the count is reached: it reads on to the end of the stream, so
  // that surplus bytes are noticed.
  for (;;) {
    if (net::Clock::now() > deadline) return Err(std::string("the download was too slow"));
    auto n = connection->read(buffer.data(), buffer.size());
    if (!n) {
      if (count == package.size) break;  // the whole package is here; the ending does not matter
      return Err(n.error());
    }
    if (*n == 0) break;
    if (auto chunk = take(buffer.data(), *n); !chunk) return chunk;
  }
  // Only a short body can fail here, because take has already refused a long one.
  if (count != package.size) return Err(std::string("the download was cut off"));
  if (auto synced = file.sync_and_close(); !synced) return synced;

  // The digest was built from the bytes as they arrived, not read back from disk. Case is ignored
  // because the list may give the checksum in upper case.
  if (!text::equal_ascii_case(digest.hex(), package.sha256)) {
    return Err(std::string("the update does not match the signed release list"));
  }
  return Ok();
}

}  // namespace vexo::api
