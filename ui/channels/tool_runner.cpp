/*
 * Both ways of starting a tool look it up with toolFile and give it the same environment, with
 * input and output on the null device. A run lives in a heap QProcess that its own signal handlers
 * dispose of, so it needs a running Qt event loop; a detached start reports only whether the tool
 * started.
 */
#include "ui/channels/tool_runner.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include "app/core/base/tool_path.h"

namespace vexo::ui {
namespace {

// Worked out once, on first use, and then shared by the lookup and the environment.
const QString& toolPath() {
  static const QString path = QString::fromStdString(vexo::tool_path());
  return path;
}

QProcessEnvironment toolEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Replaces the inherited PATH, so programs that the tool itself starts by name are found there
  // too; other variables are kept.
  env.insert(QStringLiteral("PATH"), toolPath());
  return env;
}

}  // namespace

QString toolFile(const QString& name) {
  // A slash would let the name reach a file outside the listed folders, for example through "..".
  if (name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
  const QStringList dirs = toolPath().split(QLatin1Char(':'));
  return QStandardPaths::findExecutable(name, dirs);
}

void ProcessToolRunner::run(const QString& tool, const QStringList& args,
                            std::function<void(const ToolExit&)> done) {
  const QString file = toolFile(tool);
  if (file.isEmpty()) {
    // Here done runs before run returns, unlike the later answers from the signals.
    return done({false, -1, tool + QStringLiteral(": not found on the tool path")});
  }
  auto* process = new QProcess();
  process->setProgram(file);
  process->setArguments(args);
  process->setProcessEnvironment(toolEnvironment());
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::finished, process,
                   [process, done](int code, QProcess::ExitStatus status) {
                     // After a crash the code has no meaning, so -1 is given. Standard error was
                     // not redirected, which is why it can be read here.
                     ToolExit exit{true, status == QProcess::NormalExit ? code : -1,
                                   QString::fromUtf8(process->readAllStandardError())};
                     // Deleted later because the process is still emitting this signal.
                     process->deleteLater();
                     done(exit);
                   });
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [process, tool, done](QProcess::ProcessError error) {
                     // Other errors, such as a crash, are followed by finished, which reports
                     // them; answering here as well would call done twice.
                     if (error != QProcess::FailedToStart) return;
                     process->deleteLater();
                     done({false, -1, tool + QStringLiteral(": ") + process->errorString()});
                   });
  process->start();
}

bool ProcessToolRunner::startDetached(const QString& tool, const QStringList& args) {
  const QString file = toolFile(tool);
  if (file.isEmpty()) return false;
  QProcess process;
  process.setProgram(file);
  process.setArguments(args);
  process.setProcessEnvironment(toolEnvironment());
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  // The child is independent of the local QProcess, which may be destroyed on return.
  return process.startDetached();
}

}  // namespace vexo::ui
