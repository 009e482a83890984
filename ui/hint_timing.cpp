#include "ui/hint_timing.h"

#include <QApplication>
#include <QHelpEvent>
#include <QProxyStyle>
#include <QToolTip>
#include <QWidget>

namespace {

class HintStyle : public QProxyStyle {
public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override
  {
    if (hint == SH_ToolTip_WakeUpDelay)
      return HintPause;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// The time a tip stays up is not a style hint: it is given each time a tip
// is shown, so every widget's tip is shown from here.
class HintShower : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
      return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->toolTip().isEmpty())
      return false;
    auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), widget->toolTip(), widget, QRect(), HintHidePause);
    return true;
  }
};

} // namespace

void InstallHintTiming(QApplication& app)
{
  QApplication::setStyle(new HintStyle);
  app.installEventFilter(new HintShower(&app));
}
