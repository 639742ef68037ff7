// A stand-in for every system tool the daemon runs: records each call as one line ("pfctl -a x
// -f -") with its input, and answers from canned results chosen by the line's beginning. For
// tests that link the daemon library; while one is alive, sys::run reaches no real program.
#pragma once

#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "daemon/sys.h"

namespace vexo::testing {

class FakeTools {
 public:
  using Answer = Result<sys::RunOutput, std::string>;

  FakeTools()
      : runner_([this](const std::string& program, const std::vector<std::string>& args,
                       const std::optional<std::string>& input) {
          return called(program, args, input);
        }) {}

  /// Calls whose line begins with `prefix` get `answer` (the latest matching rule wins).
  void answer(std::string prefix, Answer answer) {
    std::lock_guard<std::mutex> hold(mutex_);
    rules_.push_back({std::move(prefix), std::move(answer), false});
  }
  /// Like answer, but used up by the first call it answers.
  void answer_once(std::string prefix, Answer answer) {
    std::lock_guard<std::mutex> hold(mutex_);
    rules_.push_back({std::move(prefix), std::move(answer), true});
  }
  void answer_out(std::string prefix, std::string out, std::string err = "") {
    answer(std::move(prefix), Answer(sys::RunOutput{std::move(out), std::move(err)}));
  }
  void fail(std::string prefix, std::string error) {
    answer(std::move(prefix), Answer(Err(std::move(error))));
  }

  /// Every call so far, in order, as "program arg ...".
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }
  /// The standard input of each call ("" when none was given), in the order of calls().
  std::vector<std::string> inputs() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return inputs_;
  }
  void clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.clear();
    inputs_.clear();
  }

 private:
  Answer called(const std::string& program, const std::vector<std::string>& args,
                const std::optional<std::string>& input) {
    std::string line = program;
    for (const std::string& a : args) line += " " + a;
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back(line);
    inputs_.push_back(input.value_or(""));
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
      if (line.compare(0, it->prefix.size(), it->prefix) != 0) continue;
      Answer found = it->answer;
      if (it->once) rules_.erase(std::next(it).base());
      return found;
    }
    return Answer(sys::RunOutput{});
  }

  mutable std::mutex mutex_;
  struct Rule {
    std::string prefix;
    Answer answer;
    bool once;
  };
  std::vector<Rule> rules_;
  std::vector<std::string> calls_;
  std::vector<std::string> inputs_;
  sys::ScopedRunner runner_;
};

}  // namespace vexo::testing
