/*
 * Draws icons with QPainter in the coordinates of a 16 by 16 canvas: button_icon() picks a drawing
 * by name and render() scales it to each pixmap size.
 */
#include "platform/qt/button_icons.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace platform::qt {
namespace {

using Drawing = std::function<void(QPainter&)>;   // on a 16 x 16 canvas

void check_mark(QPainter& p) {
  QPainterPath path;
  path.moveTo(2.5, 8.5);
  path.lineTo(6.5, 12.5);
  path.lineTo(13.5, 3.5);
  p.setPen(QPen(QColor(20, 90, 20), 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
  // Laid over the wider dark stroke, the narrower one leaves a dark rim 0.8 wide on both sides, so
  // it must come second.
  p.setPen(QPen(QColor(60, 170, 50), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
}

void cross(QPainter& p) {
  auto stroke = [&p](const QColor& colour, double width) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
  };
  stroke(QColor(130, 20, 20), 3.6);
  stroke(QColor(215, 45, 40), 2.0);
}

QPixmap render(const Drawing& draw, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // At size 24 the scale is 1.5, so the 3.6 wide stroke covers 5.4 pixels.
  p.scale(size / 16.0, size / 16.0);
  draw(p);
  return pixmap;
}

}  // namespace

QIcon button_icon(std::string_view file_name) {
  // Folder and last suffix fall away: "icons/Aceptar.bmp" gives "aceptar".
  QString base = QFileInfo(QString::fromLatin1(file_name.data(), static_cast<qsizetype>(file_name.size())))
                     .completeBaseName()
                     .toLower();
  Drawing draw;
  if (base == u"aceptar")
    draw = check_mark;
  else if (base == u"cancelar")
    draw = cross;
  else
    return {};
  QIcon icon;
  for (int size : {16, 24, 32}) icon.addPixmap(render(draw, size));
  return icon;
}

}  // namespace platform::qt
