#include "ui/count_label.h"

#include <algorithm>

namespace {

// A count shown faster than this cannot be read anyway.
constexpr int CountInterval = 40; // ms

} // namespace

CountLabel::CountLabel(QWidget* parent, int left, int top) : QLabel(QStringLiteral("0"), parent), left_(left)
{
  move(left, top);
  adjustSize();
  interval_.setSingleShot(true);
  interval_.setInterval(CountInterval);
  connect(&interval_, &QTimer::timeout, this, &CountLabel::ShowPending);
}

// Repainting the label after every file would cost more than the rest of
// the run.
void CountLabel::Show(std::string_view caption)
{
  if (interval_.isActive()) {
    pending_.assign(caption);
    hasPending_ = true;
    return;
  }
  SetCaption(caption);
  interval_.start();
}

void CountLabel::ShowPending()
{
  if (!hasPending_)
    return;
  hasPending_ = false;
  SetCaption(pending_);
  interval_.start();
}

void CountLabel::SetCaption(std::string_view caption)
{
  setText(QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size())));
  adjustSize();
  Place();
}

void CountLabel::Place()
{
  // The place was made for digits 6 pixels wide; with wider ones a count of
  // five digits would run past the parent's frame. It then moves left just
  // enough to be read whole.
  const int right = parentWidget()->width() - 1;
  move(std::max(0, std::min(left_, right - width())), y());
}
