/*
 * Turns a desktop colour scheme or palette and a tray state into colours, and paints the logo with
 * them. logoImage prepares a transparent image and hands its painter to drawLogo, which places the
 * polygons through scaled. The functions work from their arguments alone and share no state.
 */
#include "shell/tray_icon.h"

#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace vexo::shell {
namespace {

// x and y scale separately: in a 16.5 by 15 rect at the origin, grid point (190, 101) lands near
// (12.25, 6.53).
QPolygonF scaled(std::initializer_list<QPointF> grid, const QRectF& rect) {
  QPolygonF polygon;
  for (const QPointF& p : grid) {
    polygon << QPointF(rect.x() + p.x() * rect.width() / 256,
                       rect.y() + p.y() * rect.height() / 232);
  }
  return polygon;
}

// Undoes the sRGB curve of each channel before weighting, since the weights hold for linear light;
// alpha is not read.
double luminance(const QColor& c) {
  auto linear = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

}  // namespace

bool darkPanel(const QVariant& colorScheme, const QPalette& palette) {
  // The type must be exactly uint: an invalid variant or an int goes on to the palette, and so
  // does a uint other than 1 or 2.
  if (colorScheme.metaType() == QMetaType::fromType<uint>()) {
    if (colorScheme.toUInt() == 1) return true;
    if (colorScheme.toUInt() == 2) return false;
  }
  return palette.color(QPalette::Window).lightness() < 128;
}

QColor labelColour(bool dark) {
  return dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
}

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor stateColour(const QString& state, const QColor& tertiary) {
  if (state == QLatin1String("connected")) return QColor::fromRgbF(1.0f, 0.4f, 0.4f, 1.0f);
  if (state == QLatin1String("connecting") || state == QLatin1String("reconnecting") ||
      state == QLatin1String("disconnecting")) {
    return QColor::fromRgbF(1.0f, 0.4f, 0.4f, 0.45f);
  }
  if (state == QLatin1String("error")) return QColor::fromRgbF(1.0f, 0.702f, 0.251f, 1.0f);
  return tertiary;
}

void drawLogo(QPainter& painter, const QRectF& rect, const QColor& label, const QColor& bar) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(label);
  painter.drawPolygon(scaled({{0, 0},
                              {59, 0},
                              {190, 154},
                              {190, 141},
                              {256, 141},
                              {256, 232},
                              {185, 232},
                              {60, 86},
                              {60, 232},
                              {0, 232}},
                             rect));
  painter.drawPolygon(scaled({{190, 0}, {256, 0}, {256, 86}, {190, 86}}, rect));
  painter.setBrush(bar);
  painter.drawPolygon(scaled({{190, 101}, {256, 101}, {256, 127}, {190, 127}}, rect));
  painter.restore();
}

QImage logoImage(const QColor& label, const QColor& bar, double scale) {
  QImage image(int(std::ceil(kLogoWidth * scale)), int(std::ceil(kLogoHeight * scale)),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Set before the painter opens, so that drawLogo works in logical units: at scale 2 the 16.5 by
  // 15 logo fills 33 by 30 pixels.
  image.setDevicePixelRatio(scale);
  QPainter painter(&image);
  drawLogo(painter, QRectF(0, 0, kLogoWidth, kLogoHeight), label, bar);
  return image;
}

}  // namespace vexo::shell
