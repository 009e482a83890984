#pragma once

#include <QPushButton>

/// A button with a glyph (a normal and a greyed image) and an optional
/// caption, whose keyboard focus shows as the classic dotted rectangle
/// inside its edge, on any background. Enter and keypad Enter press it, as
/// Space does.
class BitmapButton : public QPushButton {
public:
  /// `motif` names the glyph's pair of pictures in the program's artwork.
  BitmapButton(const QString& motif, const QString& caption, QWidget* parent);

protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};
