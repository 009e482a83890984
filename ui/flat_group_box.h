#pragma once

#include <QColor>
#include <QGroupBox>

/// A group box without a caption in the flat look: a filled background and a
/// single dark frame line that starts half a text line below the top.
class FlatGroupBox : public QGroupBox {
public:
  FlatGroupBox(QWidget* parent, QColor fill);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QColor fill_;
};
