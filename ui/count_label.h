#pragma once

#include <QLabel>
#include <QTimer>

#include <string>
#include <string_view>

/// The count of listed files: a label that sizes itself to the count and
/// grows to the right from where it was put, shown at most once per
/// interval while a run reports faster than anyone can read.
class CountLabel : public QLabel {
public:
  /// Starts at `left`, `top` of `parent` with the caption "0".
  CountLabel(QWidget* parent, int left, int top);

  /// Shows `caption` at once when the last one has rested for the interval,
  /// otherwise keeps it until the interval ends; the last caption always
  /// shows.
  void Show(std::string_view caption);
  /// Shows a caption still kept back, at once.
  void ShowPending();

private:
  void SetCaption(std::string_view caption);
  void Place();

  int left_;
  /// Runs while the label rests between two updates.
  QTimer interval_;
  std::string pending_;
  bool hasPending_ = false;
};
