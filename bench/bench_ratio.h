// Runs the registered benchmarks and prints chosen pairs as ratios measured in the same run.
#pragma once

#include <string>
#include <vector>

namespace vexo::bench {

struct Ratio {
  std::string label;      // what the ratio says
  std::string measured;   // benchmark name whose time is the numerator
  std::string reference;  // benchmark name whose time is the denominator
  double goal;            // the ratio must stay at or below this
};

/// Runs every benchmark, then prints "label: ratio (goal <= g)" for each pair. Returns 0.
int run_with_ratios(int argc, char** argv, const std::vector<Ratio>& ratios);

}  // namespace vexo::bench
