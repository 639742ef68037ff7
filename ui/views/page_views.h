// The dialogs' and pages' objects that QML binds to, each over its controller: the
// dangerous-site dialog, the location picker, the purchase dialog and the account page. Each
// exposes what is shown as one `state` map and takes the user's input through invokables.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantMap>

#include <memory>

#include "ui/pages/account_page.h"
#include "ui/pages/location.h"
#include "ui/pages/purchase.h"

namespace vexo::ui::views {

class DangerView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the home screen")
  Q_PROPERTY(QString site READ site CONSTANT)
  Q_PROPERTY(bool closed READ closed NOTIFY changed)

 public:
  DangerView(std::string site, DangerWarning::Finished finished, QObject* parent = nullptr);
  QString site() const;
  bool closed() const { return dialog_.closed(); }
  Q_INVOKABLE void openAnyway();
  Q_INVOKABLE void staySafe();

 signals:
  void changed();

 private:
  DangerWarning dialog_;
};

class PickerView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the home screen")
  Q_PROPERTY(QVariantList rows READ rows CONSTANT)
  Q_PROPERTY(bool closed READ closed NOTIFY changed)

 public:
  PickerView(const std::vector<CountryInfo>& countries, const std::vector<LocationInfo>& locations,
             const std::optional<std::string>& selectedId, LocationPicker::Finished finished,
             QObject* parent = nullptr);
  QVariantList rows() const { return rows_; }
  bool closed() const { return picker_.closed(); }
  Q_INVOKABLE void pick(int index);
  Q_INVOKABLE void close();

 signals:
  void changed();

 private:
  LocationPicker picker_;
  QVariantList rows_;
};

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

class AccountView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the home screen")
  Q_PROPERTY(QVariantMap state READ state NOTIFY changed)

 public:
  /// `deps.openPurchase` may stay empty: the view opens the purchase dialog itself through the
  /// `purchase` signal.
  AccountView(Account account, AccountPageDeps deps, AccountClient& client, Scheduler& timers,
              std::function<void(const std::string&)> openUrl, QObject* parent = nullptr);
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

/// The purchase note as QML shows it.
QVariantMap noteMap(const PurchaseNote& note);

}  // namespace vexo::ui::views
