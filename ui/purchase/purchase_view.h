// The purchase dialog's object that QML binds to; it exposes what is shown as one `state` map
// and takes the user's input through invokables.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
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
  // What the dialog shows; `changed` tells of any change. An offer is a map of id, title, text,
  // price, enabled and selected; a note one of text, icon and warning.
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QVariantList offers READ offers NOTIFY changed)
  Q_PROPERTY(QVariant offersNote READ offersNote NOTIFY changed)
  Q_PROPERTY(QVariantMap payNote READ payNote NOTIFY changed)
  Q_PROPERTY(QString payLabel READ payLabel NOTIFY changed)
  Q_PROPERTY(bool payEnabled READ payEnabled NOTIFY changed)
  Q_PROPERTY(bool hasInvoice READ hasInvoice NOTIFY changed)
  Q_PROPERTY(QVariantList invoiceNotes READ invoiceNotes NOTIFY changed)
  Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
  Q_PROPERTY(bool payPageEnabled READ payPageEnabled NOTIFY changed)
  Q_PROPERTY(QString simulateLabel READ simulateLabel NOTIFY changed)
  Q_PROPERTY(bool simulateEnabled READ simulateEnabled NOTIFY changed)
  Q_PROPERTY(bool testInvoice READ testInvoice NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool closed READ closed NOTIFY changed)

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
  QString title() const;
  bool loading() const;
  QVariantList offers() const;
  QVariant offersNote() const;
  QVariantMap payNote() const;
  QString payLabel() const;
  bool payEnabled() const;
  bool hasInvoice() const;
  QVariantList invoiceNotes() const;
  bool waiting() const;
  bool payPageEnabled() const;
  QString simulateLabel() const;
  bool simulateEnabled() const;
  bool testInvoice() const;
  QString error() const;
  bool busy() const;
  bool closed() const;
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
