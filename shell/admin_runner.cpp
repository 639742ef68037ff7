#include "shell/admin_runner.h"

#include <sys/stat.h>

#include <QMetaObject>
#include <QProcess>
#include <climits>
#include <cstdlib>

#include "app/core/base/files.h"
#include "app/core/base/text.h"

namespace vexo::shell {
namespace {

constexpr const char kPkexec[] = "/usr/bin/pkexec";
constexpr int kPromptDismissed = 126;

std::string lastLine(std::string_view text) {
  std::string_view last;
  for (std::string_view line : text::lines(text)) {
    line = text::trim_space(line);
    if (!line.empty()) last = line;
  }
  return std::string(last);
}

/// No link, the kind asked for, and only root or this user can change it or any folder above it
/// (a sticky folder above, as /tmp is, lets nobody else rename what is in it).
Result<void, std::string> checkEntry(const std::string& path, bool folder) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Err(path + " is missing");
  if (S_ISLNK(st.st_mode)) return Err(path + " is a symbolic link");
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
    return Err(path + (folder ? " is not a folder" : " is not a regular file"));
  }
  return files::check_owned(path, /*allow_sticky=*/true);
}

}  // namespace

CommandExit runCommand(const std::vector<std::string>& argv) {
  QProcess process;
  QStringList args;
  for (size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
  // at() throws on an empty vector, so argv needs at least the program.
  process.setProgram(QString::fromStdString(argv.at(0)));
  process.setArguments(args);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.start();
  // The -1 here and below means no time limit: an administrator may take long to answer the
  // prompt.
  if (!process.waitForStarted(-1)) {
    return {-1, "cannot run " + argv[0] + ": " + process.errorString().toStdString()};
  }
  process.waitForFinished(-1);
  const std::string err = process.readAllStandardError().toStdString();
  // After a crash the exit code has no meaning, so -1 stands in for it.
  if (process.exitStatus() != QProcess::NormalExit) return {-1, err};
  return {process.exitCode(), err};
}

std::vector<std::string> adminCommand(const std::string& script,
                                      const std::vector<std::string>& args) {
  // The script is an argument of sh, so it needs no execute permission, and the arguments stay
  // separate items that no shell splits or expands.
  std::vector<std::string> argv = {kPkexec, "/bin/sh", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

ui::MethodAnswer adminAnswer(const CommandExit& exit) {
  if (exit.code == 0) return ui::MethodAnswer::success();
  const std::string line = lastLine(exit.error);
  if (exit.code == kPromptDismissed) {
    return ui::MethodAnswer::error(
        QStringLiteral("cancelled"),
        QString::fromStdString(line.empty() ? "the administrator prompt was dismissed" : line));
  }
  // Without any error text, code 3 gives "the service script ended with status 3", and -1 gives
  // the text about not finishing.
  const std::string message =
      !line.empty()   ? line
      : exit.code < 0 ? std::string("the service script did not finish")
                      : "the service script ended with status " + std::to_string(exit.code);
  return ui::MethodAnswer::error(QStringLiteral("failed"), QString::fromStdString(message));
}

Result<void, std::string> checkScript(const std::string& resources, const std::string& script,
                                      const std::vector<std::string>& alsoCheck) {
  if (resources.empty()) return Err(std::string("the app's resources folder is unknown"));
  if (resources[0] != '/') return Err("the resources folder " + resources + " is not absolute");
  // The folder's real path must be the path itself: no link, no "." or ".." anywhere in it.
  char real[PATH_MAX];
  if (::realpath(resources.c_str(), real) == nullptr) return Err(resources + " is missing");
  if (resources != real) return Err(resources + " is not the folder's real path");
  if (auto r = checkEntry(resources, true); !r) return r;
  if (auto r = checkEntry(script, false); !r) return r;
  for (const std::string& name : alsoCheck) {
    const std::string entry = resources + "/" + name;
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) continue;  // the script reports what it misses
    if (auto r = checkEntry(entry, S_ISDIR(st.st_mode)); !r) return r;
  }
  return {};
}

AdminRunner::AdminRunner(CommandRunner runner, QObject* parent)
    : QObject(parent), runner_(std::move(runner)) {
  // The single thread is what keeps runs from overlapping.
  queue_.setMaxThreadCount(1);
}

AdminRunner::~AdminRunner() {
  // Queued work uses runner_ and this object, so the destructor waits for it, even while a prompt
  // is open. Replies posted but not yet delivered are dropped with the object.
  queue_.waitForDone();
}

void AdminRunner::run(const std::string& script, const std::vector<std::string>& args,
                      ui::Reply reply) {
  const std::vector<std::string> argv = adminCommand(script, args);
  queue_.start([this, argv, reply] {
    const ui::MethodAnswer answer = adminAnswer(runner_(argv));
    QMetaObject::invokeMethod(
        this, [reply, answer] { reply(answer); }, Qt::QueuedConnection);
  });
}

}  // namespace vexo::shell
