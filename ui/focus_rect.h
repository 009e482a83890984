#pragma once

class QColor;
class QPainter;
class QRect;
class QStyleOption;

/// The classic focus mark: a one-pixel frame just inside `rect` with every
/// other pixel set, in `colour`.
void DrawFocusRect(QPainter& painter, const QRect& rect, const QColor& colour);

/// Whether a control drawn with `option` shows the focus mark: it has the
/// focus, and the keyboard has moved the focus in its window, as the
/// platform's own styles decide.
bool ShowsFocus(const QStyleOption& option);

class QWidget;

/// A click anywhere in `window` hides its focus mark until the keyboard
/// moves the focus again (Qt shows it from the first Tab on and never hides
/// it). Called once per window.
void HideFocusMarkOnClick(QWidget& window);
