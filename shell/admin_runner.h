// Runs the app's service scripts as root behind the system's administrator prompt (pkexec),
// one at a time, off the UI thread.
#pragma once

#include <QObject>
#include <QThreadPool>
#include <functional>
#include <string>
#include <vector>

#include "app/core/base/result.h"
#include "ui/channels/method_channel.h"

namespace vexo::shell {

/// How a command ended: its exit status (-1 when it did not start or a signal ended it) and its
/// standard error as text.
struct CommandExit {
  int code = -1;
  std::string error;
};

/// Runs an argument vector to its end and reports how it ended. Called on a worker thread.
using CommandRunner = std::function<CommandExit(const std::vector<std::string>& argv)>;

/// The real runner: the program argv[0] (an absolute path) without a shell, input from the null
/// device.
CommandExit runCommand(const std::vector<std::string>& argv);

/// The command line that runs `script` with `args` as root: pkexec /bin/sh SCRIPT ARGS...
std::vector<std::string> adminCommand(const std::string& script,
                                      const std::vector<std::string>& args);

/// The channel answer for a finished run: nothing on 0; "cancelled" on 126 (the prompt was
/// dismissed); "failed" otherwise, with the last error line as message.
ui::MethodAnswer adminAnswer(const CommandExit& exit);

/// Refuses a resources folder and script that another user could have changed: an empty or
/// relative folder, a link anywhere in either path, and a folder, script or `alsoCheck` entry
/// of the folder (a file or a folder; checked when present) that belongs to another user than
/// root and this one or is writable by group or others, itself or in any folder above it.
Result<void, std::string> checkScript(const std::string& resources, const std::string& script,
                                      const std::vector<std::string>& alsoCheck = {});

class AdminRunner : public QObject {
  Q_OBJECT
 public:
  explicit AdminRunner(CommandRunner runner = runCommand, QObject* parent = nullptr);
  ~AdminRunner() override;

  /// Queues `script` with `args`; `reply` gets the answer on the main thread when it has run.
  /// Runs never overlap: a second waits for the first.
  void run(const std::string& script, const std::vector<std::string>& args, ui::Reply reply);

 private:
  CommandRunner runner_;
  QThreadPool queue_;
};

}  // namespace vexo::shell
