#include "ui/bitmap_button.h"

#include "ui/focus_rect.h"

#include <QKeyEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

// Where the classic button draws its focus mark: inside the 2-pixel bevel,
// one pixel clear of it.
constexpr int FocusInset = 3;

// A normal and a greyed image, as the classic bitmap button holds them.
QIcon Glyph(const QString& motif)
{
  QIcon icon;
  icon.addFile(QStringLiteral(":/melvanta/glyph_%1.png").arg(motif), QSize(), QIcon::Normal);
  icon.addFile(QStringLiteral(":/melvanta/glyph_%1_disabled.png").arg(motif), QSize(), QIcon::Disabled);
  return icon;
}

} // namespace

BitmapButton::BitmapButton(const QString& motif, const QString& caption, QWidget* parent)
    : QPushButton(Glyph(motif), caption, parent)
{
  setIconSize(QSize(16, 16));
}

void BitmapButton::paintEvent(QPaintEvent*)
{
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const bool focused = ShowsFocus(option);
  // The style's own mark, a tint of the highlight colour, is lost on the
  // blue form; the dotted one takes its place.
  option.state &= ~QStyle::State_HasFocus;
  painter.drawControl(QStyle::CE_PushButton, option);
  if (focused)
    DrawFocusRect(painter, rect().adjusted(FocusInset, FocusInset, -FocusInset, -FocusInset),
                  option.palette.color(QPalette::ButtonText));
}

void BitmapButton::keyPressEvent(QKeyEvent* event)
{
  // A push button takes Enter only in a dialog, as its default; the main
  // window's buttons take it wherever they have the focus.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    if (!event->isAutoRepeat())
      click();
    return;
  }
  QPushButton::keyPressEvent(event);
}
