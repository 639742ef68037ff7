// Small national flags drawn in code for 27 countries, and a neutral tile with the code for every
// other one. `paintFlag` draws into any canvas; `CountryFlag` is the 3:2 rounded item.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QString>
#include <QStringList>

namespace vexo::ui {

/// The codes with a drawn flag, upper case.
QStringList drawnFlagCodes();

/// Draws the flag of `code` (any case) over `canvas`; unknown or empty codes get the tile.
void paintFlag(QPainter& painter, const QRectF& canvas, const QString& code);

/// `width` wide (set the item's width), two thirds of it high, corner radius width / 8, a faint
/// white border; at 35 % opacity when `dim`.
class CountryFlag : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
  Q_PROPERTY(bool dim READ dim WRITE setDim NOTIFY dimChanged)

 public:
  explicit CountryFlag(QQuickItem* parent = nullptr);

  QString code() const { return code_; }
  void setCode(const QString& code);
  bool dim() const { return dim_; }
  void setDim(bool dim);

  void paint(QPainter* painter) override;

 signals:
  void codeChanged();
  void dimChanged();

 protected:
  void geometryChange(const QRectF& now, const QRectF& before) override;

 private:
  QString code_;  // upper case
  bool dim_ = false;
};

}  // namespace vexo::ui
