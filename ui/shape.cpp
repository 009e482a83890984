#include "ui/shape.h"

#include <QPainter>

#include <algorithm>

Shape::Shape(QWidget* parent, QColor fill) : QWidget(parent), fill_(fill)
{
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Shape::paintEvent(QPaintEvent*)
{
  // The corners are a quarter of the shorter side across, as the classic
  // rounded-rectangle shape draws them.
  const qreal radius = std::min(width(), height()) / 4 / 2.0;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill_);
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
}
