// The purchase dialog's object that QML binds to; it exposes what is shown as one `state` map
// and takes the user's input through invokables.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <string>

#include "ui/purchase/purchase.h"

namespace vexo::ui::views {

class PurchaseView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the screens")
  Q_PROPERTY(QVariantMap state READ state NOTIFY changed)

 public:
  PurchaseView(PurchaseMode mode, Account account, AccountClient& client, Scheduler& timers,
               std::function<void(const std::string&)> openUrl,
               PurchaseController::Finished finished, std::optional<int> devices = std::nullopt,
               QObject* parent = nullptr);
  /// A dialog that deletes itself once it has closed.
  static PurchaseView* open(QObject* parent, PurchaseMode mode, Account account,
                            AccountClient& client, Scheduler& timers,
                            std::function<void(const std::string&)> openUrl,
                            PurchaseController::Finished finished,
                            std::optional<int> devices = std::nullopt);
  QVariantMap state() const;
  Q_INVOKABLE void choose(const QString& id);
  Q_INVOKABLE void pay();
  Q_INVOKABLE void openPayPage();
  Q_INVOKABLE void simulate();
  Q_INVOKABLE void close();

 signals:
  void changed();

 private:
  PurchaseController controller_;
};

/// The purchase note as QML shows it.
QVariantMap noteMap(const PurchaseNote& note);

}  // namespace vexo::ui::views
