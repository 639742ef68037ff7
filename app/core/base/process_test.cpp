/*
 * Runs environment() on the test process's own variables and collect() on real /bin/sh children,
 * so it needs a POSIX shell at that path.
 */
#include "app/core/base/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

namespace vexo::process {
namespace {

// Compares whole entries, so an expected count of 1 also catches a variable that is listed twice.
size_t count_of(const std::vector<std::string>& env, const std::string& entry) {
  return static_cast<size_t>(std::count(env.begin(), env.end(), entry));
}

TEST(ProcessEnvironment, SetReplacesAndUnsetDropsWholeNamesOnly) {
  ::setenv("VEXO_ENV_A", "old", 1);
  ::setenv("VEXO_ENV_AB", "kept", 1);
  ::setenv("VEXO_ENV_B", "gone", 1);
  const auto env = environment({"VEXO_ENV_A=new", "VEXO_ENV_C=added"}, {"VEXO_ENV_B"});
  EXPECT_EQ(count_of(env, "VEXO_ENV_A=new"), 1u);
  EXPECT_EQ(count_of(env, "VEXO_ENV_A=old"), 0u);
  EXPECT_EQ(count_of(env, "VEXO_ENV_AB=kept"), 1u);  // a longer name is another variable
  EXPECT_EQ(count_of(env, "VEXO_ENV_B=gone"), 0u);
  EXPECT_EQ(count_of(env, "VEXO_ENV_C=added"), 1u);
  ::unsetenv("VEXO_ENV_A");
  ::unsetenv("VEXO_ENV_AB");
  ::unsetenv("VEXO_ENV_B");
}

TEST(ProcessCollect, ExitCodesSignalsAndTheChildsOwnEnvironment) {
  // A child ended by SIGKILL (signal 9) reports 128 + 9 = 137.
  struct Case {
    const char* script;
    int status;
  } cases[] = {{"exit 0", 0}, {"exit 7", 7}, {"kill -KILL $$", 128 + 9}};
  for (const auto& c : cases) {
    Spawn spawn;
    auto ran = collect(spawn, {{"/bin/sh", "-c", c.script}, "", std::nullopt}, {});
    ASSERT_TRUE(ran) << c.script;
    EXPECT_EQ(ran->status, c.status) << c.script;
  }
  // ONLY=this is the child's whole environment; the shell expands $ONLY itself, so the output
  // shows what reached the child.
  Spawn spawn;
  auto ran =
      collect(spawn, {{"/bin/sh", "-c", "printf %s \"$ONLY\""}, "/bin/sh", {{"ONLY=this"}}}, {});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->out, "this");
  // A program file that does not exist fails in the start step, before there is any exit status.
  Spawn missing;
  auto none = collect(missing, {{"/nonexistent/program"}, "", std::nullopt}, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().step, CollectError::Step::Start);
}

}  // namespace
}  // namespace vexo::process
