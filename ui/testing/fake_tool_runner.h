// A ToolRunner for tests: records every run as one line and answers from a queue.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "ui/channels/tool_runner.h"

namespace vexo::ui::testing {

class FakeToolRunner final : public ToolRunner {
 public:
  std::vector<std::string> runs;  // "security add-trusted-cert -r ...", detached ones too
  std::deque<ToolExit> answers;   // next answers; exit 0 when empty
  bool detachedStarts = true;

  void run(const QString& tool, const QStringList& args,
           std::function<void(const ToolExit&)> done) override {
    runs.push_back(line(tool, args));
    ToolExit exit{true, 0, {}};
    if (!answers.empty()) {
      exit = answers.front();
      answers.pop_front();
    }
    done(exit);
  }
  bool startDetached(const QString& tool, const QStringList& args) override {
    runs.push_back("detached " + line(tool, args));
    return detachedStarts;
  }

 private:
  static std::string line(const QString& tool, const QStringList& args) {
    return (QStringList{tool} + args).join(QLatin1Char(' ')).toStdString();
  }
};

}  // namespace vexo::ui::testing
