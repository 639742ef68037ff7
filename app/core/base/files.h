// Whole files: reading one with a size cap, and replacing one so that a crash leaves either the
// old or the new file whole. Both refuse to follow a symbolic link in the last path component.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/core/base/fd.h"
#include "app/core/base/result.h"

namespace vexo::files {

/// Why a file could not be read.
struct ReadError {
  enum class Kind { kSystem, kNotRegular, kTooBig };
  Kind kind = Kind::kSystem;
  int error = 0;  // the failed step's error number, for kSystem

  /// True when the file is simply not there.
  bool missing() const;
  /// The system's text, "not a regular file" or "too big".
  std::string text() const;
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

/// The bytes of the regular file at `path`, at most `most` of them. Opens without following a
/// symbolic link and without blocking (a FIFO does not stall the caller); anything but a regular
/// file is refused, and so is a file longer than `most`, even one that grows while it is read.
Result<std::string, ReadError> read_file(const std::filesystem::path& path, size_t most);

/// Opens the folder `path` for the *at() calls, without following a symbolic link in its last
/// component. The error is the error number.
Result<UniqueFd, int> open_folder(const std::filesystem::path& path);

/// Checks that only root and this process's user can change what `path` names: it and every
/// folder above it, the links on the way included (each followed), must belong to root or to
/// this user, and nothing but a link may be writable by group or others. With `allow_sticky`, a
/// folder writable by all passes when it is sticky (as /tmp is): nobody else can then rename or
/// remove what is in it. Errors: "{path} belongs to another user", "{path} is writable by group
/// or others", "{path}: " and the system's text, each naming the step that failed.
Result<void, std::string> check_owned(const std::filesystem::path& path, bool allow_sticky);

/// `open_folder` for a folder to write files in: it must belong to root or to this process's user
/// and not be writable by group or others, and the folders above it must pass `check_owned`
/// (sticky ones allowed). Errors: the system's text, `check_owned`'s, "{path} belongs to another
/// user", "{path} is writable by group or others", "{path} changed while it was checked".
Result<UniqueFd, std::string> open_owned_folder(const std::filesystem::path& path);

/// Replaces the file `name` (a plain name) in the open folder `folder` with `contents`: removes a
/// side file "{name}.new" left by an earlier attempt, creates it afresh (never through a link or
/// planted file) with exactly `mode`, writes and flushes it, renames it over `name` and flushes
/// the folder. On failure the side file is removed and `name` is as it was. The error is the
/// error number of the failed step.
/// `side` names the side file instead of "{name}.new" (for folders whose other readers would take
/// "{name}.new" for a file of its own).
Result<void, int> replace_file_at(int folder, std::string_view name, std::string_view contents,
                                  mode_t mode, std::string_view side = {});

/// The same for the file `path`, opening its folder first, and only when that folder passes
/// `check_owned` (a sticky folder above it allowed): a process running as root never writes where
/// another user could swap the file or its folder. Errors: "cannot save {path}: {error}".
Result<void, std::string> replace_file(const std::filesystem::path& path, std::string_view contents,
                                       mode_t mode);

/// `replace_file` with the error's detail alone (the {error} above), for callers with their own
/// wording.
Result<void, std::string> replace(const std::filesystem::path& path, std::string_view contents,
                                  mode_t mode);

}  // namespace vexo::files
