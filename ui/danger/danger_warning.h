// The dialog shown when the user opens a site the filter blocked as dangerous.
#pragma once

#include <functional>
#include <string>

namespace vexo::ui {

/// The dangerous-site dialog: it closes only through its two buttons (a click outside does
/// nothing); a dialog removed without an answer counts as "stay safe".
class DangerWarning {
 public:
  using Finished = std::function<void(bool open)>;
  DangerWarning(std::string site, Finished finished);
  ~DangerWarning();

  const std::string& site() const { return site_; }
  void openAnyway() { finish(true); }
  void staySafe() { finish(false); }
  void clickOutside() {}
  bool closed() const { return closed_; }

 private:
  void finish(bool open);

  std::string site_;
  Finished finished_;
  bool closed_ = false;
};

}  // namespace vexo::ui
