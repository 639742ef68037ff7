// The account page's object that QML binds to; it exposes what is shown as one `state` map and
// takes the user's input through invokables.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <string>

#include "ui/account/account_page.h"

namespace vexo::ui::views {

class AccountView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the home screen")
  Q_PROPERTY(QVariantMap state READ state NOTIFY changed)

 public:
  /// `deps.openPurchase` may stay empty: the view opens the purchase dialog itself through the
  /// `purchase` signal.
  AccountView(Account account, AccountPageDeps deps, QObject* parent = nullptr);
  QVariantMap state() const;
  Q_INVOKABLE void toggleNumber();
  Q_INVOKABLE void copyNumber();
  Q_INVOKABLE void askNewNumber();
  Q_INVOKABLE void askDelete();
  Q_INVOKABLE void answer(bool confirmed);
  Q_INVOKABLE void copyNewNumberAndClose();
  Q_INVOKABLE void removeDevice(const QString& id);
  Q_INVOKABLE void addTime();
  Q_INVOKABLE void buyDevices();
  Q_INVOKABLE void buyDedicatedIp();
  Q_INVOKABLE void signOut();
  /// The page was taken down: the object goes.
  Q_INVOKABLE void close();

 signals:
  void changed();
  /// Open the purchase dialog bound to `dialog`; it deletes itself when closed.
  void purchase(QObject* dialog);

 private:
  std::unique_ptr<AccountPage> page_;
};

}  // namespace vexo::ui::views
