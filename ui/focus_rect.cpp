#include "ui/focus_rect.h"

#include <QBrush>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QStyleOption>
#include <QWidget>

void DrawFocusRect(QPainter& painter, const QRect& rect, const QColor& colour)
{
  if (rect.width() < 1 || rect.height() < 1)
    return;
  painter.save();
  // A checkerboard keeps the dots of the four edges in step, whatever the
  // rectangle's size; anchored so that the top left corner is a dot.
  QBrush dots(colour, Qt::Dense4Pattern);
  painter.setBrushOrigin(rect.topLeft() + QPoint(1, 0));
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), dots);
  painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), dots);
  painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), dots);
  painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), dots);
  painter.restore();
}

bool ShowsFocus(const QStyleOption& option)
{
  return (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange);
}

namespace {

/// Hides a window's focus mark at a click anywhere in it.
class ClickHidesFocusMark : public QObject {
public:
  explicit ClickHidesFocusMark(QWidget& window) : QObject(&window), window_(window)
  {
    QCoreApplication::instance()->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    const bool click = event->type() == QEvent::MouseButtonPress ||
                       (event->type() == QEvent::FocusIn &&
                        static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason);
    if (click && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == &window_)
      window_.setAttribute(Qt::WA_KeyboardFocusChange, false);
    return false;
  }

private:
  QWidget& window_;
};

} // namespace

void HideFocusMarkOnClick(QWidget& window) { new ClickHidesFocusMark(window); }
