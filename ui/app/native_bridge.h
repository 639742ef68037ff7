// Start-up's seam over the real native library.
#pragma once

#include "ui/app/startup.h"
#include "ui/bridge/native_lib.h"

namespace vexo::ui::app {

// Keeps no copy of any answer, so each call goes through to the library. Start-up calls init first
// and uses the rest only after it has succeeded.
class NativeStartupBridge final : public StartupBridge {
 public:
  explicit NativeStartupBridge(bridge::NativeLib& lib) : lib_(lib) {}

  void init(std::function<void(Result<void, std::string>)> done) override;
  std::string coreVersion() override;
  std::vector<std::string> protocols() override;
  std::vector<CountryInfo> countries() override;
  Result<std::string, std::string> formatAccountNumber(const std::string& text) override;
  std::unique_ptr<DaemonClient> daemonClient() override;
  std::unique_ptr<AccountClient> accountClient(ServiceManager& services) override;
  void whoami(Done<WhoAmI> done) override;
  void checkUpdate(Done<std::optional<UpdateOffer>> done) override;
  void installUpdate(Done<std::string> done) override;

 private:
  // Borrowed, not owned: the library must outlive this object.
  bridge::NativeLib& lib_;
};

}  // namespace vexo::ui::app
