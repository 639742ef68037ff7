// Starting the built vexo-daemon as a child process in a private folder, and talking to it over
// its socket, line by line, as a client does.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/ipc/ipc.h"
#include "testing/temp_dir.h"

namespace vexo::testing {

/// A private folder for one test under /tmp: a daemon's socket in it must fit the 107 bytes of
/// a Unix socket path.
class Scratch : public TempDir {
 public:
  Scratch() : TempDir("/tmp") {}
};

/// One daemon process. Its standard output and error go to files in `folder`.
class DaemonProcess {
 public:
  /// Starts the daemon with `args` (the program name is added) and, besides the test's own
  /// environment, the variables in `env` ("NAME=value"). `prefix` is a command that runs the
  /// daemon (such as setpriv with another user), placed before it.
  DaemonProcess(const std::filesystem::path& folder, std::vector<std::string> args,
                std::vector<std::string> env = {}, std::vector<std::string> prefix = {});
  ~DaemonProcess();  // kills the process if it still runs
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  /// Waits until the banner is on standard output; false when the process ended or 10 s passed.
  bool wait_listening();
  /// Waits for the end of the process: its exit status, or -1 for a signal or a time-out.
  int wait_exit(std::chrono::milliseconds bound = std::chrono::seconds(10));
  void send_signal(int signal_number);
  bool running();

  std::string out() const;
  std::string err() const;
  pid_t pid() const { return pid_; }

  static std::string binary();

 private:
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

/// The next line on `fd` without its line feed, `buffered` holding what was read beyond it; none
/// at the end of the stream, on an error or after `bound` without a full line.
std::optional<std::string> read_line(int fd, std::string& buffered,
                                     std::chrono::milliseconds bound);

/// A client connection carrying any number of lines.
class Connection {
 public:
  explicit Connection(const std::string& socket_path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return fd_ >= 0; }
  /// Writes the bytes as they are.
  bool write(std::string_view bytes);
  /// Closes the writing half, so the daemon sees the end of the stream.
  void finish_writing();
  /// The next line without its line feed; none at the end of the stream, on an error or after
  /// `bound` without a full line.
  std::optional<std::string> read_line(std::chrono::milliseconds bound = std::chrono::seconds(10));
  /// True when the daemon closed the connection (end of stream) within the bound.
  bool closed_by_peer(std::chrono::milliseconds bound = std::chrono::seconds(10));

  /// One request line out, one answer line back, decoded.
  Result<ipc::Response, std::string> ask(const ipc::Request& request);
  Result<ipc::Response, std::string> ask_line(const std::string& line);

 private:
  int fd_ = -1;
  std::string buffered_;
};

/// The status in an answer, or a failure naming what came instead.
ipc::Status status_of(const Result<ipc::Response, std::string>& answer);
/// The message of an error answer, or a text naming what came instead.
std::string error_of(const Result<ipc::Response, std::string>& answer);

}  // namespace vexo::testing
