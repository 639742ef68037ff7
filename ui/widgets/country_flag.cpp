/*
 * Paints flags as plain vector shapes. A code is upper-cased and looked up in a table of drawing
 * functions, which place their shapes through a canvas that maps fractions onto the target
 * rectangle; a code without an entry gets a lettered tile. The painter's state is saved around
 * that step, so the drawing functions may change pen, brush or font freely. The item keeps the
 * upper-case code and the dim flag, asks for a repaint when either changes, and paints the flag
 * clipped to a rounded shape with a border on top.
 */
#include "ui/widgets/country_flag.h"

#include <QPainterPath>
#include <functional>
#include <map>
#include <vector>

#include "ui/theme/palette.h"
#include "ui/theme/text_style.h"

namespace vexo::ui {
namespace {

// Drawing steps on a canvas W by H; positions are fractions of it.
class Canvas {
 public:
  // Keeps a reference to the painter, so a canvas must not outlive it; the box is copied.
  Canvas(QPainter& p, const QRectF& box) : p_(p), box_(box) {}
  qreal w() const { return box_.width(); }
  qreal h() const { return box_.height(); }

  // `fromRgba` keeps the alpha byte, which QColor's plain QRgb constructor drops. On a 60 by 40
  // box, y 0.33 with height 0.34 fills from 13.2 to 26.8.
  void rect(qreal x, qreal y, qreal cw, qreal ch, QRgb colour) {
    p_.fillRect(QRectF(box_.x() + x * w(), box_.y() + y * h(), cw * w(), ch * h()),
                QColor::fromRgba(colour));
  }

  // Bands proportional to their weights, top to bottom (or left to right).
  void bands(std::initializer_list<std::pair<QRgb, qreal>> list, bool vertical = false) {
    qreal total = 0;
    for (auto [c, weight] : list) total += weight;
    qreal at = 0;
    for (auto [c, weight] : list) {
      // Weights 1, 2, 1 total 4 and give parts 0.25, 0.5, 0.25 starting at 0, 0.25 and 0.75. An
      // empty list never reaches this division.
      const qreal part = weight / total;
      if (vertical) {
        rect(at, 0, part, 1, c);
      } else {
        rect(0, at, 1, part, c);
      }
      at += part;
    }
  }

  void nordic(QRgb field, QRgb cross, qreal arm = 0.2, qreal cx = 0.36) {
    rect(0, 0, 1, 1, field);
    nordic2(cross, arm, cx);
  }

  // The cross alone: both bars arm × H thick.
  void nordic2(QRgb cross, qreal arm = 0.12, qreal cx = 0.36) {
    // Both thicknesses come from the height, so the bars match on a canvas that isn't square. At
    // 60 by 40 with arm 0.2 they are 8 thick, and the upright one is centred at x 21.6.
    const qreal t = arm * h();
    p_.fillRect(QRectF(box_.x() + cx * w() - t / 2, box_.y(), t, h()), QColor::fromRgba(cross));
    p_.fillRect(QRectF(box_.x(), box_.y() + h() / 2 - t / 2, w(), t), QColor::fromRgba(cross));
  }

  QPainter& painter() { return p_; }
  QPointF at(qreal x, qreal y) const { return {box_.x() + x * w(), box_.y() + y * h()}; }

 private:
  QPainter& p_;
  QRectF box_;
};

void three(Canvas& c, QRgb a, QRgb b, QRgb d, bool vertical = false) {
  c.bands({{a, 1}, {b, 1}, {d, 1}}, vertical);
}

using Painter = std::function<void(Canvas&)>;

const std::map<QString, Painter>& flags() {
  // Built once, on the first call. The map sorts its keys, so walking it yields the codes in
  // ascending order.
  static const std::map<QString, Painter> table = {
      {"AT", [](Canvas& c) { three(c, 0xFFED2939, 0xFFFFFFFF, 0xFFED2939); }},
      {"BE", [](Canvas& c) { three(c, 0xFF000000, 0xFFFDDA24, 0xFFEF3340, true); }},
      {"BG", [](Canvas& c) { three(c, 0xFFFFFFFF, 0xFF00966E, 0xFFD62612); }},
      {"CH",
       [](Canvas& c) {
         c.rect(0, 0, 1, 1, 0xFFDA291C);
         // Lengths are taken from the height to keep the cross's arms equal: at 60 by 40 both bars
         // are 24 long and 7.2 thick, centred on (30, 20).
         const qreal h = c.h();
         const qreal x = c.w() / 2;
         QPainter& p = c.painter();
         const QPointF o = c.at(0, 0);
         p.fillRect(QRectF(o.x() + x - 0.09 * h, o.y() + 0.2 * h, 0.18 * h, 0.6 * h), Qt::white);
         p.fillRect(QRectF(o.x() + x - 0.3 * h, o.y() + 0.41 * h, 0.6 * h, 0.18 * h), Qt::white);
       }},
      {"CZ",
       [](Canvas& c) {
         c.bands({{0xFFFFFFFF, 1}, {0xFFD7141A, 1}});
         QPainterPath triangle;
         // The tip lies at the centre, where the two bands meet, and the triangle has to follow
         // the bands to cover their left part.
         triangle.moveTo(c.at(0, 0));
         triangle.lineTo(c.at(0.5, 0.5));
         triangle.lineTo(c.at(0, 1));
         triangle.closeSubpath();
         c.painter().fillPath(triangle, QColor::fromRgba(0xFF11457E));
       }},
      {"DE", [](Canvas& c) { three(c, 0xFF000000, 0xFFDD0000, 0xFFFFCE00); }},
      {"DK", [](Canvas& c) { c.nordic(0xFFC8102E, 0xFFFFFFFF, 0.2); }},
      {"EE", [](Canvas& c) { three(c, 0xFF0072CE, 0xFF000000, 0xFFFFFFFF); }},
      {"ES",
       [](Canvas& c) {
         c.bands({{0xFFAA151B, 1}, {0xFFF1BF00, 2}, {0xFFAA151B, 1}});
       }},
      {"FI", [](Canvas& c) { c.nordic(0xFFFFFFFF, 0xFF002F6C, 0.27); }},
      {"FR", [](Canvas& c) { three(c, 0xFF0055A4, 0xFFFFFFFF, 0xFFEF4135, true); }},
      {"GB",
       [](Canvas& c) {
         c.rect(0, 0, 1, 1, 0xFF012169);
         QPainter& p = c.painter();
         // Wide white diagonals first, then narrow red ones along the same lines, leaving white on
         // both sides of the red.
         for (auto [width, colour] : {std::pair{0.2, 0xFFFFFFFFu}, {0.07, 0xFFC8102Eu}}) {
           p.setPen(QPen(QColor::fromRgba(colour), width * c.h(), Qt::SolidLine, Qt::FlatCap));
           p.drawLine(c.at(0, 0), c.at(1, 1));
           p.drawLine(c.at(1, 0), c.at(0, 1));
         }
         p.setPen(Qt::NoPen);
         const qreal h = c.h();
         const QPointF o = c.at(0, 0);
         const qreal x = c.w() / 2;
         // The upright cross covers the middle of the diagonals. White 0.34 under red 0.2 of the
         // height leaves an edge of 0.07 on either side.
         p.fillRect(QRectF(o.x() + x - 0.17 * h, o.y(), 0.34 * h, h), Qt::white);
         c.rect(0, 0.33, 1, 0.34, 0xFFFFFFFF);
         p.fillRect(QRectF(o.x() + x - 0.1 * h, o.y(), 0.2 * h, h), QColor::fromRgba(0xFFC8102E));
         c.rect(0, 0.4, 1, 0.2, 0xFFC8102E);
       }},
      {"HU", [](Canvas& c) { three(c, 0xFFCE2939, 0xFFFFFFFF, 0xFF477050); }},
      {"IE", [](Canvas& c) { three(c, 0xFF169B62, 0xFFFFFFFF, 0xFFFF883E, true); }},
      {"IS",
       [](Canvas& c) {
         // The second cross shares the default centre 0.36, so it sits in the middle of the first
         // and leaves 0.065 of the height in white along both sides.
         c.nordic(0xFF02529C, 0xFFFFFFFF, 0.26);
         c.nordic2(0xFFDC1E35, 0.13);
       }},
      {"IT", [](Canvas& c) { three(c, 0xFF009246, 0xFFFFFFFF, 0xFFCE2B37, true); }},
      {"JP",
       [](Canvas& c) {
         c.rect(0, 0, 1, 1, 0xFFFFFFFF);
         QPainter& p = c.painter();
         p.setPen(Qt::NoPen);
         p.setBrush(QColor::fromRgba(0xFFBC002D));
         // Both radii use the height, which makes this a circle whatever the canvas's proportions.
         p.drawEllipse(c.at(0.5, 0.5), 0.3 * c.h(), 0.3 * c.h());
       }},
      {"LT", [](Canvas& c) { three(c, 0xFFFDB913, 0xFF006A44, 0xFFC1272D); }},
      {"LU", [](Canvas& c) { three(c, 0xFFEF3340, 0xFFFFFFFF, 0xFF00A3E0); }},
      {"LV",
       [](Canvas& c) {
         c.bands({{0xFF9E3039, 2}, {0xFFFFFFFF, 1}, {0xFF9E3039, 2}});
       }},
      {"NL", [](Canvas& c) { three(c, 0xFFAE1C28, 0xFFFFFFFF, 0xFF21468B); }},
      {"NO",
       [](Canvas& c) {
         c.nordic(0xFFBA0C2F, 0xFFFFFFFF, 0.26);
         c.nordic2(0xFF00205B, 0.13);
       }},
      {"PL",
       [](Canvas& c) {
         c.bands({{0xFFFFFFFF, 1}, {0xFFDC143C, 1}});
       }},
      {"RO", [](Canvas& c) { three(c, 0xFF002B7F, 0xFFFCD116, 0xFFCE1126, true); }},
      {"SE", [](Canvas& c) { c.nordic(0xFF006AA7, 0xFFFECC02, 0.2); }},
      {"UA",
       [](Canvas& c) {
         c.bands({{0xFF0057B7, 1}, {0xFFFFD700, 1}});
       }},
      {"US",
       [](Canvas& c) {
         for (int i = 0; i < 13; ++i) {
           // Dividing by 13.0 avoids integer division, which would put all stripes at 0. Even
           // indices are red, so the first and last stripes are too.
           c.rect(0, i / 13.0, 1, 1 / 13.0, i % 2 == 0 ? 0xFFB22234 : 0xFFFFFFFF);
         }
         // Seven stripes high, so its lower edge falls on a stripe boundary; painted last to cover
         // them.
         c.rect(0, 0, 0.4, 7 / 13.0, 0xFF3C3B6E);
       }},
  };
  return table;
}

void tile(Canvas& c, const QString& code) {
  c.rect(0, 0, 1, 1, palette::raisedSurface);
  // An empty code leaves the plain surface.
  if (code.isEmpty()) return;
  const TextStyle style =
      vexoText(0.5 * c.h(), {.color = palette::color(palette::secondaryInk), .weight = 700});
  QPainter& p = c.painter();
  p.setFont(style.font);
  p.setPen(style.color);
  p.drawText(QRectF(c.at(0, 0), c.at(1, 1)), Qt::AlignCenter, code);
}

}  // namespace

QStringList drawnFlagCodes() {
  QStringList codes;
  for (const auto& [code, draw] : flags()) codes << code;
  return codes;
}

void paintFlag(QPainter& painter, const QRectF& canvas, const QString& code) {
  // The table's keys are upper case and the lookup is exact; the tile prints this form too.
  const QString upper = code.toUpper();
  Canvas c(painter, canvas);
  painter.save();
  const auto it = flags().find(upper);
  if (it == flags().end()) {
    tile(c, upper);
  } else {
    it->second(c);
  }
  painter.restore();
}

CountryFlag::CountryFlag(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  setImplicitWidth(24);
  setImplicitHeight(16);
}

void CountryFlag::setCode(const QString& code) {
  const QString upper = code.toUpper();
  // Compared after upper-casing, so going from "de" to "DE" neither repaints nor signals.
  if (upper == code_) return;
  code_ = upper;
  update();
  emit codeChanged();
}

void CountryFlag::setDim(bool dim) {
  if (dim == dim_) return;
  dim_ = dim;
  update();
  emit dimChanged();
}

void CountryFlag::geometryChange(const QRectF& now, const QRectF& before) {
  QQuickPaintedItem::geometryChange(now, before);
  // Depends on the width alone, so the height change this may cause leads back here with the same
  // value and ends.
  setImplicitHeight(now.width() * 2 / 3);
}

void CountryFlag::paint(QPainter* painter) {
  // The height comes from the width rather than from `height()`, so the flag stays 3:2 even if the
  // item is given another height.
  const QRectF box(0, 0, width(), width() * 2 / 3);
  const qreal radius = width() / 8;
  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::TextAntialiasing);
  // Set before the save, so the flag and the border drawn after the restore both take it.
  if (dim_) painter->setOpacity(0.35);
  painter->save();
  painter->setClipPath(shape);
  paintFlag(*painter, box, code_);
  // Ends the clip, which would otherwise cut off the outer half of the border's stroke at the
  // rounded corners.
  painter->restore();
  painter->setPen(QPen(QColor::fromRgba(0x26FFFFFF), 0.8));
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(shape);
}

}  // namespace vexo::ui
