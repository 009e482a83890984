#include "ui/ft_about.h"

#include "runtime/version.h"
#include "ui/about_texts.h"
#include "ui/error_box.h"
#include "ui/focus_rect.h"
#include "ui/jpeg_banner.h"
#include "ui/open_with_shell.h"
#include "ui/placement.h"
#include "ui/window_font.h"

#include <QEnterEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>

#include <algorithm>
#include <iterator>

TForm2* Form2 = nullptr;

namespace {

constexpr QColor ClLime{0x00, 0xFF, 0x00};
constexpr QColor ClGreen{0x00, 0x80, 0x00};
constexpr QColor ClPurple{0x80, 0x00, 0x80};
constexpr QColor ClRed{0xFF, 0x00, 0x00};
constexpr QColor ClYellow{0xFF, 0xFF, 0x00};
constexpr QColor ClBlue{0x00, 0x00, 0xFF};
constexpr QColor ClWhite{0xFF, 0xFF, 0xFF};

constexpr int PanelWidth = 281;
// Values and links are laid out for a font narrower than the Linux sans; one
// that would run past this edge (the titles' 8 px margin, mirrored) is moved
// left until it ends there, as the right-aligned column it was meant to be.
constexpr int ValueRightEdge = PanelWidth - 8;

/// A label that reports clicks and the pointer coming and going. One that
/// Tab reaches shows the dotted focus mark, and Enter or Space clicks it.
class ClickLabel : public QLabel {
  Q_OBJECT

public:
  explicit ClickLabel(QWidget* parent) : QLabel(parent) { setCursor(Qt::PointingHandCursor); }

signals:
  void clicked();
  void entered();
  void left();

protected:
  // A click is a left press and release both on the label; the events are
  // taken here so they never reach the panel behind.
  void mousePressEvent(QMouseEvent* event) override
  {
    if (event->button() == Qt::LeftButton)
      Pressed = true;
    event->accept();
  }

  void mouseReleaseEvent(QMouseEvent* event) override
  {
    const bool click = Pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
      Pressed = false;
    event->accept();
    if (click)
      emit clicked();
  }

  void keyPressEvent(QKeyEvent* event) override
  {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      if (!event->isAutoRepeat())
        emit clicked();
      return;
    default:
      QLabel::keyPressEvent(event);
    }
  }

  void paintEvent(QPaintEvent* event) override
  {
    QLabel::paintEvent(event);
    QStyleOption option;
    option.initFrom(this);
    if (!ShowsFocus(option))
      return;
    // The command bars run past the window's right edge; the mark stays in
    // sight.
    const QRect inWindow(mapFrom(window(), QPoint(0, 0)), window()->size());
    QPainter painter(this);
    DrawFocusRect(painter, rect() & inWindow, palette().color(QPalette::WindowText));
  }

  void enterEvent(QEnterEvent* event) override
  {
    QLabel::enterEvent(event);
    emit entered();
  }

  void leaveEvent(QEvent* event) override
  {
    QLabel::leaveEvent(event);
    emit left();
  }

private:
  bool Pressed = false;
};

QFont NamedFont(const char* family, int pixels)
{
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixels);
  return font;
}

void SetColours(QWidget* widget, const QColor& text, const QColor& background)
{
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Window, background);
  widget->setPalette(palette);
}

void SetBackground(QWidget* widget, const QColor& background)
{
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, background);
  widget->setPalette(palette);
}

QLabel* AddText(QWidget* parent, const QString& text, const QFont& font, const QColor& colour,
                int left, int top)
{
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  SetColours(label, colour, ClLime);
  label->adjustSize();
  label->move(left, top);
  return label;
}

void PullInsidePanel(QLabel* label)
{
  label->move(std::min(label->x(), ValueRightEdge - label->width()), label->y());
}

QFrame* AddPanel(QWidget* parent)
{
  auto* panel = new QFrame(parent);
  panel->setFrameShape(QFrame::NoFrame);
  panel->setGeometry(0, 104, PanelWidth, 129);
  SetBackground(panel, ClLime);
  panel->setAutoFillBackground(true);
  return panel;
}

ClickLabel* AddCommandLabel(QWidget* parent, const QString& caption, int top)
{
  auto* label = new ClickLabel(parent);
  label->setText(caption);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  QFont font = NamedFont("Arial", 13);
  font.setBold(true);
  label->setFont(font);
  SetColours(label, ClYellow, ClGreen);
  label->setAutoFillBackground(true);
  label->setGeometry(0, top, 289, 17);
  label->setFocusPolicy(Qt::TabFocus);
  return label;
}

ClickLabel* AddLink(QWidget* parent, const QString& text, int left, int top)
{
  auto* label = new ClickLabel(parent);
  label->setText(text);
  QFont font = NamedFont("Arial", 11);
  font.setUnderline(true);
  label->setFont(font);
  SetColours(label, ClBlue, ClLime);
  label->adjustSize();
  label->move(left, top);
  PullInsidePanel(label);
  label->setFocusPolicy(Qt::TabFocus);
  return label;
}

QString WebSite() { return QString::fromUtf8(melvanta::WebSiteAddress); }

} // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent)
{
  // A dialog border: fixed size, no minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Information"));
  setFixedSize(286, 309);
  move(309, 115);
  SetBackground(this, ClLime);
  setAutoFillBackground(true);
  setFont(WindowFont(11));

  // The banner first: the panels are drawn over its last two rows.
  auto* image = new ClickLabel(this);
  image->setGeometry(0, 0, 275, 106);
  const QImage banner = BannerImage();
  if (!banner.isNull()) {
    image->setPixmap(QPixmap::fromImage(banner));
    image->resize(banner.size());
  }
  image->setToolTip(QStringLiteral("Goto ") + WebSite());
  ConnectGuarded(image, &ClickLabel::clicked, this, &TForm2::Image1Click);
  Image1 = image;

  Panel1 = AddPanel(this);
  CreatePanel1();
  Panel2 = AddPanel(this);
  CreatePanel2();
  Panel2->raise();

  auto* label1 = AddCommandLabel(this, QStringLiteral("About program"), 240);
  auto* label2 = AddCommandLabel(this, QStringLiteral("Feedback"), 264);
  auto* label3 = AddCommandLabel(this, QStringLiteral("Close"), 288);
  ConnectGuarded(label1, &ClickLabel::clicked, this, &TForm2::Label1Click);
  ConnectGuarded(label2, &ClickLabel::clicked, this, &TForm2::Label2Click);
  ConnectGuarded(label3, &ClickLabel::clicked, this, &TForm2::Label3Click);
  ConnectGuarded(label1, &ClickLabel::entered, this, &TForm2::Label1MouseEnter);
  ConnectGuarded(label2, &ClickLabel::entered, this, &TForm2::Label2MouseEnter);
  ConnectGuarded(label3, &ClickLabel::entered, this, &TForm2::Label3MouseEnter);
  ConnectGuarded(label1, &ClickLabel::left, this, &TForm2::Label1MouseLeave);
  ConnectGuarded(label2, &ClickLabel::left, this, &TForm2::Label2MouseLeave);
  ConnectGuarded(label3, &ClickLabel::left, this, &TForm2::Label3MouseLeave);
  Label1 = label1;
  Label2 = label2;
  Label3 = label3;

  // Feedback, then its links, then Close.
  QWidget* const chain[] = {Label1, Label2, Label15, Label17, Label3};
  for (std::size_t i = 1; i < std::size(chain); ++i)
    QWidget::setTabOrder(chain[i - 1], chain[i]);
  HideFocusMarkOnClick(*this);
}

void TForm2::CreatePanel1()
{
  const QFont title = NamedFont("Times New Roman", 16);
  const QFont value = WindowFont(11);
  const QString quotedName =
      QLatin1Char('"') + QString::fromUtf8(melvanta::ProgramTitle) + QLatin1Char('"');
  Label4 = AddText(Panel1, QStringLiteral("Program:"), title, ClWhite, 8, 8);
  Label5 = AddText(Panel1, quotedName, value, ClBlue, 224, 10);
  Label6 = AddText(Panel1, QStringLiteral("Version:"), title, ClWhite, 8, 32);
  Label7 = AddText(Panel1, QString::fromUtf8(melvanta::ProgramVersion), value, ClBlue, 242, 34);
  Label8 = AddText(Panel1, QStringLiteral("Author:"), title, ClWhite, 8, 56);
  Label9 = AddText(Panel1, QString::fromUtf8(melvanta::AuthorName), value, ClBlue, 190, 59);
  Label10 = AddText(Panel1, QStringLiteral("Date:"), title, ClWhite, 8, 80);
  Label11 = AddText(Panel1, QString::fromUtf8(melvanta::ProgramDate), value, ClBlue, 250, 84);
  Label12 = AddText(Panel1, QStringLiteral("Last up date:"), title, ClWhite, 8, 104);
  Label13 = AddText(Panel1, QString::fromUtf8(melvanta::LastUpdateDate), value, ClBlue, 221, 109);
  for (QLabel* label : {Label5, Label7, Label9, Label11, Label13})
    PullInsidePanel(label);
}

void TForm2::CreatePanel2()
{
  const QFont title = NamedFont("Times New Roman", 15);
  Label14 = AddText(Panel2, QStringLiteral("Site program:"), title, ClWhite, 8, 8);
  auto* site = AddLink(Panel2, WebSite(), 160, 8);
  Label16 = AddText(Panel2, QStringLiteral("Write to autor:"), title, ClWhite, 8, 32);
  auto* mail = AddLink(Panel2, QString::fromUtf8(melvanta::SupportMailAddress), 173, 32);
  ConnectGuarded(site, &ClickLabel::clicked, this, &TForm2::Label15Click);
  ConnectGuarded(mail, &ClickLabel::clicked, this, &TForm2::Label17Click);
  Label15 = site;
  Label17 = mail;
}

void TForm2::Label1Click()
{
  Panel2->hide();
  Panel1->show();
}

void TForm2::Label2Click()
{
  Panel1->hide();
  Panel2->show();
}

void TForm2::Label3Click() { close(); }

void TForm2::Label1MouseEnter() { SetBackground(Label1, ClPurple); }
void TForm2::Label2MouseEnter() { SetBackground(Label2, ClPurple); }
void TForm2::Label3MouseEnter() { SetBackground(Label3, ClRed); }
void TForm2::Label1MouseLeave() { SetBackground(Label1, ClGreen); }
void TForm2::Label2MouseLeave() { SetBackground(Label2, ClGreen); }
void TForm2::Label3MouseLeave() { SetBackground(Label3, ClGreen); }

void TForm2::Image1Click()
{
  OpenWithShell(WebSite(), QString(), QString::fromLatin1(ShellFolder), ShellShowMode);
}

void TForm2::Label15Click()
{
  OpenWithShell(WebSite(), QString(), QString::fromLatin1(ShellFolder), ShellShowMode);
}

void TForm2::Label17Click()
{
  OpenWithShell(QStringLiteral("mailto:") + QString::fromUtf8(melvanta::SupportMailAddress),
                QString(), QString::fromLatin1(ShellFolder), ShellShowMode);
}

void TForm2::hideEvent(QHideEvent* event)
{
  // A hidden window has no label under the pointer, and Qt may not deliver
  // the leave event of a label that vanished beneath it (Close is clicked
  // while it is red).
  Label1MouseLeave();
  Label2MouseLeave();
  Label3MouseLeave();
  QDialog::hideEvent(event);
}

void TForm2::setVisible(bool visible)
{
  // Placed before it is shown, not moved in sight.
  const bool opening = visible && !isVisible();
  if (opening) {
    KeepOnScreen(*this);
    // Each opening starts at the first command, not where the last one
    // left the focus (perhaps on a link of a panel now hidden).
    Label1->setFocus(Qt::OtherFocusReason);
  }
  QDialog::setVisible(visible);
  if (opening) {
    // Opened from the keyboard, it shows its focus mark from the first; set
    // once shown, since showing a window clears it.
    const QWidget* opener = parentWidget();
    setAttribute(Qt::WA_KeyboardFocusChange,
                 opener != nullptr && opener->window()->testAttribute(Qt::WA_KeyboardFocusChange));
  }
}

#include "ft_about.moc"
