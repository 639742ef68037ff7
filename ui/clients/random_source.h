// Random bytes for the test mode's made-up numbers; replaceable so tests can seed it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace vexo::ui {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual uint8_t byte() = 0;

  /// Four bytes as a whole number from 0 to 4,294,967,295.
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }
};

/// The system's cryptographically secure source (getrandom).
class SecureRandom final : public RandomSource {
 public:
  uint8_t byte() override;
};

/// A repeatable source for tests.
class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(uint32_t seed) : engine_(seed) {}
  uint8_t byte() override { return static_cast<uint8_t>(engine_() & 0xFF); }

 private:
  std::mt19937 engine_;
};

}  // namespace vexo::ui
