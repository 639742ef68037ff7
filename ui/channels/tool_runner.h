// How the UI runs the platform's command-line tools: by name, from the build's fixed tool path
// (never the user's PATH), as a program with an argument list and no shell.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace vexo::ui {

/// How one run ended.
struct ToolExit {
  bool started = false;  // false: the tool could not be found or started (see `error`)
  int code = -1;         // the exit status; -1 when a signal ended it
  QString error;         // its standard error as text, or why it did not start
};

class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  /// Runs `tool` with `args` and calls `done` on the main thread when it has ended; never blocks.
  virtual void run(const QString& tool, const QStringList& args,
                   std::function<void(const ToolExit&)> done) = 0;
  /// Starts `tool` with `args` without waiting for it; false when it could not be started.
  virtual bool startDetached(const QString& tool, const QStringList& args) = 0;
};

/// The program file of `name` in the fixed tool path, or an empty text.
QString toolFile(const QString& name);

/// Runs the real tools as child processes (QProcess), with PATH set to the fixed tool path.
class ProcessToolRunner final : public ToolRunner {
 public:
  void run(const QString& tool, const QStringList& args,
           std::function<void(const ToolExit&)> done) override;
  bool startDetached(const QString& tool, const QStringList& args) override;
};

}  // namespace vexo::ui
