#include "ui/flat_group_box.h"

#include <QPainter>

FlatGroupBox::FlatGroupBox(QWidget* parent, QColor fill) : QGroupBox(parent), fill_(fill)
{
  setFlat(true);
}

void FlatGroupBox::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  painter.fillRect(rect(), fill_);
  // The frame keeps room for a caption the box does not have.
  const int top = fontMetrics().height() / 2 - 1;
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawRect(QRect(0, top, width() - 1, height() - top - 1));
}
