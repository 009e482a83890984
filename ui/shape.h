#pragma once

#include <QColor>
#include <QWidget>

/// A filled rounded rectangle without an outline, drawn as a background for
/// the controls created after it.
class Shape : public QWidget {
public:
  explicit Shape(QWidget* parent, QColor fill = Qt::white);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QColor fill_;
};
