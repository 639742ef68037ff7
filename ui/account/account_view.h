// The account page's object that QML binds to; it exposes what is shown as one `state` map and
// takes the user's input through invokables.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <string>

#include "ui/account/account_page.h"

namespace vexo::ui::views {

class AccountView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the home screen")
  // What the page shows; `changed` tells of any change. A text that may be missing is undefined
  // then. A device is a map of id, name, added and thisDevice; the dedicated-IP card one of offer,
  // lines (address, text, ended) and button.
  Q_PROPERTY(QString figure READ figure NOTIFY changed)
  Q_PROPERTY(QString unit READ unit NOTIFY changed)
  Q_PROPERTY(QString line READ line NOTIFY changed)
  Q_PROPERTY(bool expired READ expired NOTIFY changed)
  Q_PROPERTY(bool addTimeShown READ addTimeShown NOTIFY changed)
  Q_PROPERTY(QString number READ number NOTIFY changed)
  Q_PROPERTY(bool numberShown READ numberShown NOTIFY changed)
  Q_PROPERTY(QString eyeTooltip READ eyeTooltip NOTIFY changed)
  Q_PROPERTY(bool copied READ copied NOTIFY changed)
  Q_PROPERTY(QString copyTooltip READ copyTooltip NOTIFY changed)
  Q_PROPERTY(QVariant numberError READ numberError NOTIFY changed)
  Q_PROPERTY(QVariant deviceCount READ deviceCount NOTIFY changed)
  Q_PROPERTY(QVariant devicesError READ devicesError NOTIFY changed)
  Q_PROPERTY(bool devicesLoaded READ devicesLoaded NOTIFY changed)
  Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
  Q_PROPERTY(bool moreDevices READ moreDevices NOTIFY changed)
  Q_PROPERTY(QVariant deleteError READ deleteError NOTIFY changed)
  Q_PROPERTY(bool asksNewNumber READ asksNewNumber NOTIFY changed)
  Q_PROPERTY(bool asksDelete READ asksDelete NOTIFY changed)
  Q_PROPERTY(bool test READ test NOTIFY changed)
  Q_PROPERTY(QVariant dedicatedIp READ dedicatedIp NOTIFY changed)

 public:
  /// `deps.openPurchase` may stay empty: the view opens the purchase dialog itself through the
  /// `purchase` signal.
  AccountView(Account account, AccountPageDeps deps, QObject* parent = nullptr);
  QString figure() const;
  QString unit() const;
  QString line() const;
  bool expired() const;
  bool addTimeShown() const;
  QString number() const;
  bool numberShown() const;
  QString eyeTooltip() const;
  bool copied() const;
  QString copyTooltip() const;
  QVariant numberError() const;
  QVariant deviceCount() const;
  QVariant devicesError() const;
  bool devicesLoaded() const;
  QVariantList devices() const;
  bool moreDevices() const;
  QVariant deleteError() const;
  bool asksNewNumber() const;
  bool asksDelete() const;
  bool test() const;
  QVariant dedicatedIp() const;
  Q_INVOKABLE void toggleNumber();
  Q_INVOKABLE void copyNumber();
  Q_INVOKABLE void askNewNumber();
  Q_INVOKABLE void askDelete();
  Q_INVOKABLE void answer(bool confirmed);
  Q_INVOKABLE void removeDevice(const QString& id);
  Q_INVOKABLE void addTime();
  Q_INVOKABLE void buyDevices();
  Q_INVOKABLE void buyDedicatedIp();
  Q_INVOKABLE void signOut();
  /// The screen's account changed (a payment, a new paid-until time).
  void follow(const Account& account);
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
