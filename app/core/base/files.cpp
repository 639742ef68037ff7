/*
 * Reads files under a size cap and replaces files by way of a side file and a rename. A
 * replacement by path goes from replace_file through replace to open_owned_folder, which opens the
 * folder and checks it and what lies above it, and then to replace_file_at. That last step works
 * relative to the open descriptor, so a later change to the path cannot send the write to another
 * folder. Errors come back as results, and UniqueFd closes descriptors on the early returns.
 */
#include "app/core/base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "app/core/base/text.h"

namespace vexo::files {

bool ReadError::missing() const {
  // ENOENT also covers a missing folder on the way to the file.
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
  // Type and size are taken from the open descriptor, not the path, so they describe the very file
  // that is read.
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
    // The size check above is not enough, since a file can grow after it. Because out never
    // exceeds most, the subtraction cannot wrap: with a cap of 3, "abc" passes as 3 > 3 is false,
    // and one more byte is refused.
    if (static_cast<size_t>(n) > most - out.size()) return Err(ReadError{Kind::kTooBig, 0});
    out.append(buffer, static_cast<size_t>(n));
  }
}

Result<UniqueFd, int> open_folder(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return Err(errno);
  return fd;
}

Result<void, std::string> check_owned(const std::filesystem::path& path, bool allow_sticky) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // This only prepends the current folder; links and ".." are left for the walk below, which must
  // see them.
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return Err(text::lossy_utf8(path.native()) + ": " + ec.message());
  // The names still to walk, front first; a link puts its target's names in front of the rest.
  std::vector<std::string> todo;
  for (const auto& part : absolute.relative_path()) todo.push_back(part.native());
  std::reverse(todo.begin(), todo.end());
  const uid_t me = ::geteuid();
  std::string at = "/";
  int links = 0;
  auto named = [](const std::string& p, std::string_view why) {
    return Err(text::lossy_utf8(p) + std::string(why));
  };
  auto check = [&](const std::string& p, const struct stat& st) -> Result<void, std::string> {
    if (st.st_uid != 0 && st.st_uid != me) return named(p, " belongs to another user");
    // Linux reports links with mode 0777, so the write test would refuse them all; only their
    // owner matters.
    if (S_ISLNK(st.st_mode)) return Ok();
    const bool sticky = allow_sticky && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky) {
      return named(p, " is writable by group or others");
    }
    return Ok();
  };
  struct stat st {};
  if (::lstat("/", &st) != 0) return named("/", ": " + error_text(errno));
  if (auto root = check("/", st); !root) return root;
  while (!todo.empty()) {
    const std::string name = std::move(todo.back());
    todo.pop_back();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // The textual parent is the real one because `at` holds no links; the parent of "/" is "/"
      // itself.
      at = fs::path(at).parent_path().native();
      continue;
    }
    const std::string next = (at == "/" ? "" : at) + "/" + name;
    if (::lstat(next.c_str(), &st) != 0) return named(next, ": " + error_text(errno));
    if (auto checked = check(next, st); !checked) return checked;
    if (!S_ISLNK(st.st_mode)) {
      at = next;
      continue;
    }
    if (++links > 40) return named(next, ": " + error_text(ELOOP));
    // One byte more than the reported length: if readlink fills it all, the target changed since
    // lstat and may be cut short.
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) {
      return named(next, ": " + error_text(n < 0 ? errno : ENAMETOOLONG));
    }
    target.resize(static_cast<size_t>(n));
    const fs::path to(target);
    std::vector<std::string> parts;
    for (const auto& part : to.relative_path()) parts.push_back(part.native());
    // Reversed so the target's first name is popped first: in /a, with "z" left and a link to
    // "x/y", the stack becomes z, y, x and the walk visits /a/x, /a/x/y, /a/x/y/z.
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
    // A relative target continues from the folder holding the link, which is why `at` was not
    // advanced.
    if (to.is_absolute()) at = "/";
  }
  return Ok();
}

Result<void, int> replace_file_at(int folder, std::string_view name, std::string_view contents,
                                  mode_t mode, std::string_view side_name) {
  auto plain = [](std::string_view n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
           n.find('\0') == std::string_view::npos;
  };
  // A slash would lead out of the open folder and a NUL would cut the name short. A side name
  // equal to the target would have the unlink below delete the very file to be replaced.
  if (!plain(name) || (!side_name.empty() && (!plain(side_name) || side_name == name))) {
    return Err(EINVAL);
  }
  const std::string target(name);
  const std::string side = side_name.empty() ? target + ".new" : std::string(side_name);
  // Whatever stands at the side name (an earlier attempt's file, or a link someone planted) goes
  // first; O_EXCL then guarantees a file of our own making.
  if (::unlinkat(folder, side.c_str(), 0) != 0 && errno != ENOENT) return Err(errno);
  UniqueFd fd(
      ::openat(folder, side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return Err(errno);
  // Used only once the side file has been created here. The error is passed by value, so errno is
  // read before the close and unlink can overwrite it.
  auto fail = [&](int error) -> Result<void, int> {
    fd.reset();
    ::unlinkat(folder, side.c_str(), 0);
    return Err(error);
  };
  // The mode is set explicitly: open's mode is reduced by the umask.
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (auto written = write_all(fd.get(), contents); !written) return fail(written.error());
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd.get()) != 0) return fail(errno);
  // Closed by hand because the destructor would drop an error reported by close.
  if (const int closed = fd.close(); closed != 0) return fail(closed);
  if (::renameat(folder, side.c_str(), folder, target.c_str()) != 0) return fail(errno);
  // Only durability depends on the folder's flush, and the new file is in place already.
  (void)::fsync(folder);
  return Ok();
}

Result<UniqueFd, std::string> open_owned_folder(const std::filesystem::path& path) {
  const std::string name = text::lossy_utf8(path.native());
  auto folder = open_folder(path);
  if (!folder) return Err(error_text(folder.error()));
  struct stat opened {};
  if (::fstat(folder->get(), &opened) != 0) return Err(error_text(errno));
  // The folder itself gets no sticky exemption; that applies only to the folders above it, checked
  // below.
  if (opened.st_uid != 0 && opened.st_uid != ::geteuid()) {
    return Err(name + " belongs to another user");
  }
  if ((opened.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return Err(name + " is writable by group or others");
  std::error_code ec;
  const std::filesystem::path above = std::filesystem::absolute(path, ec).parent_path();
  if (auto owned = check_owned(above, /*allow_sticky=*/true); !owned) return Err(owned.error());
  // What was checked must be what was opened.
  struct stat checked {};
  // Device and inode together identify a folder, so a path that now leads elsewhere is noticed.
  if (::stat(path.c_str(), &checked) != 0 || opened.st_dev != checked.st_dev ||
      opened.st_ino != checked.st_ino) {
    return Err(name + " changed while it was checked");
  }
  return std::move(folder).value();
}

Result<void, std::string> replace(const std::filesystem::path& path, std::string_view contents,
                                  mode_t mode) {
  const std::filesystem::path parent = path.parent_path();
  // A bare file name has an empty parent, which stands for the current folder.
  auto folder = open_owned_folder(parent.empty() ? std::filesystem::path(".") : parent);
  if (!folder) return Err(folder.error());
  if (auto replaced = replace_file_at(folder->get(), path.filename().native(), contents, mode);
      !replaced) {
    return Err(error_text(replaced.error()));
  }
  return Ok();
}

Result<void, std::string> replace_file(const std::filesystem::path& path, std::string_view contents,
                                       mode_t mode) {
  auto replaced = replace(path, contents, mode);
  if (!replaced)
    return Err("cannot save " + text::lossy_utf8(path.native()) + ": " + replaced.error());
  return Ok();
}

}  // namespace vexo::files
