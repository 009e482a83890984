#include "ui/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// Within [low, high - length] if that is not empty, else at low.
int Clamp(int start, int length, int low, int high)
{
  return std::max(low, std::min(start, high - length));
}

} // namespace

void KeepOnScreen(QWidget& window)
{
  // Before the window is first created its position is the one asked for,
  // the frame's; made, it knows the frame's size on platforms that tell it
  // in advance (on others the frame counts as nothing until it is first
  // shown).
  const QPoint asked = window.pos();
  window.winId();
  const QRect client = window.geometry();
  const QRect outer = window.frameGeometry();
  const QRect frame(asked, outer.size());
  QScreen* screen = QGuiApplication::screenAt(client.topLeft());
  if (screen == nullptr)
    screen = window.screen();
  if (screen == nullptr)
    return;
  const QRect area = screen->availableGeometry();
  const QPoint placed(Clamp(frame.left(), frame.width(), area.left(), area.left() + area.width()),
                      Clamp(frame.top(), frame.height(), area.top(), area.top() + area.height()));
  // A window that fits is left to the platform, which places its frame
  // where it was asked to.
  if (placed != frame.topLeft())
    window.move(placed);
}
