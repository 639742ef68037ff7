#include "app/core/base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/core/base/text.h"

namespace vexo::files {

bool ReadError::missing() const {
  return kind == Kind::kSystem && error == ENOENT;
}

std::string ReadError::text() const {
  switch (kind) {
    case Kind::kNotRegular:
      return "not a regular file";
    case Kind::kTooBig:
      return "too big";
    case Kind::kSystem:
      break;
  }
  return error_text(error);
}

Result<std::string, ReadError> read_file(const std::filesystem::path& path, size_t most) {
  using Kind = ReadError::Kind;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return Err(ReadError{Kind::kSystem, errno});
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Err(ReadError{Kind::kSystem, errno});
  if (!S_ISREG(st.st_mode)) return Err(ReadError{Kind::kNotRegular, 0});
  if (static_cast<uint64_t>(st.st_size) > most) return Err(ReadError{Kind::kTooBig, 0});
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err(ReadError{Kind::kSystem, errno});
    if (n == 0) return out;
    if (static_cast<size_t>(n) > most - out.size()) return Err(ReadError{Kind::kTooBig, 0});
    out.append(buffer, static_cast<size_t>(n));
  }
}

Result<UniqueFd, int> open_folder(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return Err(errno);
  return fd;
}

Result<void, int> replace_file_at(int folder, std::string_view name, std::string_view contents,
                                  mode_t mode) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return Err(EINVAL);
  }
  const std::string target(name);
  const std::string side = target + ".new";
  // Whatever stands at the side name (an earlier attempt's file, or a link someone planted) goes
  // first; O_EXCL then guarantees a file of our own making.
  if (::unlinkat(folder, side.c_str(), 0) != 0 && errno != ENOENT) return Err(errno);
  UniqueFd fd(
      ::openat(folder, side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return Err(errno);
  auto fail = [&](int error) -> Result<void, int> {
    fd.reset();
    ::unlinkat(folder, side.c_str(), 0);
    return Err(error);
  };
  // The mode is set explicitly: open's mode is reduced by the umask.
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (auto written = write_all(fd.get(), contents); !written) return fail(written.error());
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (const int closed = fd.close(); closed != 0) return fail(closed);
  if (::renameat(folder, side.c_str(), folder, target.c_str()) != 0) return fail(errno);
  // Only durability depends on the folder's flush, and the new file is in place already.
  (void)::fsync(folder);
  return Ok();
}

Result<void, std::string> replace_file(const std::filesystem::path& path, std::string_view contents,
                                       mode_t mode) {
  auto failed = [&](int error) -> Result<void, std::string> {
    return Err("cannot save " + text::lossy_utf8(path.native()) + ": " + error_text(error));
  };
  const std::filesystem::path parent = path.parent_path();
  auto folder = open_folder(parent.empty() ? std::filesystem::path(".") : parent);
  if (!folder) return failed(folder.error());
  if (auto replaced = replace_file_at(folder->get(), path.filename().native(), contents, mode);
      !replaced) {
    return failed(replaced.error());
  }
  return Ok();
}

}  // namespace vexo::files
