// The channel "vexo/service": whether the service is installed, and installing and removing it
// through the administrator prompt.
#pragma once

#include <QObject>

#include "shell/admin_runner.h"
#include "shell/service_check.h"
#include "ui/channels/method_channel.h"

namespace vexo::shell {

class ServiceChannel : public QObject {
  Q_OBJECT
 public:
  /// `resources`: the app bundle's resources folder, or empty when it has none. `runner` must
  /// outlive this object.
  ServiceChannel(ui::Messenger& messenger, std::string resources, ServicePaths paths,
                 AdminRunner& runner, QObject* parent = nullptr);
  ~ServiceChannel() override;

 private:
  void handle(const QString& method, const ui::Reply& reply);
  void runScript(const std::string& name, const std::vector<std::string>& args,
                 const ui::Reply& reply);

  ui::MethodChannel channel_;
  std::string resources_;
  ServicePaths paths_;
  AdminRunner& runner_;
};

/// The resources folder of the bundle that holds the running executable (Contents/Resources
/// beside Contents/MacOS), or an empty text when there is none.
std::string bundleResources();

}  // namespace vexo::shell
