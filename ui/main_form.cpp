/*
 * Builds the main window: a fixed 447 by 210 pixel form whose controls sit at pixel positions
 * relative to their parent. The constructor creates the controls first, because the tab chain and
 * the signal connections use their pointers, and calls FormCreate last. Small helpers name, place
 * and colour each control, and the Qt parent passed at creation owns it. The destructor clears the
 * global pointers that still refer to this form.
 */
#include "ui/main_form.h"

#include "list/list_state.h"
#include "ui/bitmap_button.h"
#include "ui/count_label.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/error_box.h"
#include "ui/flat_group_box.h"
#include "ui/focus_rect.h"
#include "ui/placement.h"
#include "ui/shape.h"
#include "ui/window_font.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

// Set by ShowForms after the form is constructed, so it is still null while the constructor runs.
TForm1* Form1 = nullptr;

namespace {

const QColor HotLight(0x00, 0x66, 0xCC);
const QColor Cream(0xFF, 0xFB, 0xF0);
const QColor WindowWhite(0xFF, 0xFF, 0xFF);

// Returns the control in its own type, so a creation can be placed and assigned to a typed member
// in one expression.
template <class Control>
Control* Place(Control* control, const char* name, int left, int top, int width, int height)
{
  control->setObjectName(QLatin1String(name));
  control->setGeometry(left, top, width, height);
  return control;
}

// Labels size themselves to their caption, keeping their top left corner.
QLabel* AutoSizeLabel(QWidget* parent, const char* name, int left, int top, const QString& caption)
{
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QLatin1String(name));
  label->move(left, top);
  // Measured once, in the font inherited from the parent at this moment; a later change of caption
  // would need another call.
  label->adjustSize();
  return label;
}

// A check box fills its background from the button role, a label from the
// window role: the colour goes to the control's own role.
void FillWith(QWidget* control, const QColor& colour)
{
  QPalette palette = control->palette();
  palette.setColor(control->backgroundRole(), colour);
  control->setPalette(palette);
  // Without this a child widget leaves its background unpainted and the palette colour would not
  // show.
  control->setAutoFillBackground(true);
}

QLabel* Picture(QWidget* parent, const char* name, int left, int top, const QString& file, const QString& hint)
{
  auto* picture = Place(new QLabel(parent), name, left, top, 25, 25);
  picture->setPixmap(QPixmap(file));
  // The pixmap is stretched to the label's 25 by 25 pixels, whatever its own size.
  picture->setScaledContents(true);
  picture->setToolTip(hint);
  return picture;
}

BitmapButton* BitmapButtonAt(QWidget* parent, const char* name, int left, int top, int width, const QString& motif,
                             const QString& caption, const QString& hint)
{
  auto* button = Place(new BitmapButton(motif, caption, parent), name, left, top, width, 25);
  button->setToolTip(hint);
  return button;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
  // CustomizeWindowHint turns off the default title bar buttons, so just the ones named here are
  // asked for; maximize is left out to suit the fixed size.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Melvanta"));
  // Comes before CreateControls: the labels inherit this font and size themselves by it.
  setFont(WindowFont(11));
  // The position asked for; setVisible may correct it through KeepOnScreen when the window opens.
  move(204, 120);
  setFixedSize(447, 210);

  CreateControls();
  SetTabOrder();
  HideFocusMarkOnClick(*this);
  ConnectHandlers();
  FormCreate();
}

TForm1::~TForm1()
{
  // Each pointer is cleared only if it is this form's, so destroying one form leaves another's
  // registration alone.
  if (melvanta::Host == this)
    melvanta::Host = nullptr;
  if (Form1 == this)
    Form1 = nullptr;
}

void TForm1::CreateControls()
{
  // Created first, so it lies beneath its later siblings. Starting at -24 it ends at x = 201, and
  // most of its left rounding (radius 209 / 4 / 2 = 26) falls outside the window.
  Shape1 = Place(new Shape(this), "Shape1", -24, 0, 225, 209);
  Label3 = AutoSizeLabel(this, "Label3", 8, 8, QStringLiteral("Look folder"));
  FillWith(Label3, WindowWhite);
  Image1 = Picture(this, "Image1", 208, 80, QStringLiteral(":/melvanta/image1_tick.png"),
                   QStringLiteral("You can start"));
  Image2 = Picture(this, "Image2", 208, 112, QStringLiteral(":/melvanta/image2_busy.png"),
                   QString::fromUtf8("Идёт анализ"));
  // An explicit hide keeps it hidden when the form is shown; BitBtn4Click swaps the two pictures
  // for the length of a run.
  Image2->hide();

  DriveComboBox1 = Place(new DriveComboBox(this), "DriveComboBox1", 8, 24, 97, 19);
  DriveComboBox1->AddMountedVolumes();
  DirectoryListBox1 = Place(new DirectoryListBox(this), "DirectoryListBox1", 8, 48, 177, 129);
  // Linked once both exist.
  DriveComboBox1->SetDirList(DirectoryListBox1);

  // Reaches the form's right edge: 246 + 201 = 447.
  GroupBox1 = Place(new FlatGroupBox(this, Cream), "GroupBox1", 246, 0, 201, 210);
  GroupBox1->setLayoutDirection(Qt::LeftToRight);
  CreateGroupControls();
  CreateSideControls();

  RenewSaveDialog();
}

void TForm1::CreateGroupControls()
{
  QWidget* group = GroupBox1;
  Label1 = AutoSizeLabel(group, "Label1", 8, 24, QStringLiteral("Sparec in text files:"));
  Label2 = AutoSizeLabel(group, "Label2", 8, 80, QStringLiteral("Save`s format files"));
  Label4 = AutoSizeLabel(group, "Label4", 8, 184, QStringLiteral("found"));
  // The count grows to the right from its place.
  Label5 = new CountLabel(group, 168, 184);
  Label5->setObjectName(QStringLiteral("Label5"));
  Label5->setToolTip(QStringLiteral("Quantity checked up files "));

  Edit1 = Place(new QLineEdit(QStringLiteral("|"), group), "Edit1", 8, 48, 49, 19);
  Edit1->setToolTip(QStringLiteral("Symble for sparec  column in text file"));

  RadioButton1 = Place(new QRadioButton(QStringLiteral("Text files (*.txt)"), group), "RadioButton1", 8, 96, 145, 17);
  RadioButton1->setToolTip(QStringLiteral("Information will save in text file "));
  // Checked before ConnectHandlers, so this runs no click handler. The two buttons share a parent,
  // which makes them exclusive.
  RadioButton1->setChecked(true);
  RadioButton2 = Place(new QRadioButton(QStringLiteral("In  web (*.html)"), group), "RadioButton2", 8, 112, 145, 25);
  RadioButton2->setToolTip(QStringLiteral("Information will save in web file "));

  BitBtn4 = BitmapButtonAt(group, "BitBtn4", 8, 152, 177, QStringLiteral("create"), QStringLiteral("Create"),
                         QStringLiteral("Press button for the beginning works "));
}

void TForm1::CreateSideControls()
{
  Box1 = Place(new QCheckBox(QStringLiteral("Find in subfolder"), this), "Box1", 8, 176, 161, 25);
  Box1->setToolTip(QStringLiteral("Determin find mp3 files in subfolder"));
  // White like Shape1 behind it, so the box blends into the panel.
  FillWith(Box1, WindowWhite);

  BitBtn1 = BitmapButtonAt(this, "BitBtn1", 208, 16, 25, QStringLiteral("help"), QString(), QStringLiteral("Help"));
  BitBtn2 = BitmapButtonAt(this, "BitBtn2", 208, 176, 25, QStringLiteral("stop"), QString(),
                         QStringLiteral("Stop scanning"));
  BitBtn3 = BitmapButtonAt(this, "BitBtn3", 208, 48, 25, QStringLiteral("about"), QString(),
                         QStringLiteral("About progarm and feedback"));
}

void TForm1::SetTabOrder()
{
  // The group box's own controls take its place in the form's order.
  QWidget* const chain[] = {DriveComboBox1, DirectoryListBox1, Edit1,   RadioButton1, RadioButton2,
                            BitBtn4,        Box1,              BitBtn1, BitBtn2,      BitBtn3};
  // Each call puts the second widget right after the first, so the pairs must run in chain order:
  // ten controls, nine calls.
  for (std::size_t i = 1; i < std::size(chain); ++i)
    QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TForm1::ConnectHandlers()
{
  // A radio button's click handler runs when it becomes checked, by a click,
  // a key or the program.
  connect(RadioButton1, &QRadioButton::toggled, this, [this](bool checked) {
    // Choosing one button also emits toggled(false) from the other, which must not choose its
    // format again.
    if (checked)
      RunGuarded([this] { RadioButton1Click(); });
  });
  connect(RadioButton2, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked)
      RunGuarded([this] { RadioButton2Click(); });
  });
  ConnectGuarded(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
  ConnectGuarded(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
  ConnectGuarded(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
  ConnectGuarded(BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);
}

// Both show() and hide() come through here; only the change from hidden to visible places the
// window and marks the focus. The state is read before the base call, which changes it.
void TForm1::setVisible(bool visible)
{
  // Placed before it is shown, not moved in sight.
  const bool opening = visible && !isVisible();
  if (opening)
    KeepOnScreen(*this);
  QWidget::setVisible(visible);
  // The first focus, the drive box's, shows its mark: the first thing a
  // keyboard user looks for. Set once shown, since showing a window clears
  // it.
  if (opening)
    setAttribute(Qt::WA_KeyboardFocusChange);
}

void TForm1::paintEvent(QPaintEvent*)
{
  // Children paint over this, so the blue remains mainly in the strip between Shape1 and the group
  // box, x from 201 to 245.
  QPainter(this).fillRect(rect(), HotLight);
}
