/*
 * Drives the main window as a user would, with clicks, keys and dialog answers, and compares what
 * it shows and the list files it writes with text built by the test helpers. A modal window blocks
 * the click that opens it, so its answer is registered with Expect before the click, and Pending()
 * being 0 afterwards shows that the answer was used. Tests that act in the middle of a run hook
 * OnProcess, whose argument numbers the run's event processings from 1. HtmlMode, StopRequested,
 * MarkupSet and the process's current folder lie outside the form, so they can carry over from one
 * test to the next.
 */
#include "tests/support/ui_test_support.h"

#include "list/list_state.h"
#include "tests/support/test_support.h"
#include "ui/count_label.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/error_box.h"
#include "ui/flat_group_box.h"
#include "ui/ft_about.h"
#include "ui/hint_timing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolTip>

#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace melvanta;
using namespace melvanta::test;

namespace {

// These are the same five values that Tree::Mp3 writes into a tagged file. The two places must
// stay in step, or the expected rows no longer match the files.
const std::string FullTag[] = {"Song", "Singer", "Record", "1999", "Fine"};

// A missing list is a failed comparison, not an exception out of the test.
std::string Read(const std::string& path)
{
  try {
    return ReadFile(path);
  } catch (const std::exception& error) {
    // The error text takes the place of the contents, so a failed QCOMPARE prints the reason next
    // to the expected list.
    return error.what();
  }
}

// A folder of MP3 stubs and the list of what the window made of it.
struct Tree {
  // Declared before root, because members are initialised in this order and root reads the path of
  // temp. The path is resolved so that it can equal RealPath(".") once the window has entered the
  // folder.
  TempDir temp;
  std::string root = RealPath(temp.Path());

  std::string operator/(const std::string& relative) const { return root + "/" + relative; }
  void Mp3(const std::string& relative, bool tagged = false) const
  {
    // Without a tag nothing is passed on as trailer. Tests call this for files in folders they
    // have not made, such as "music/sub/3.mp3", so they rely on WriteMp3 to create the missing
    // parents.
    WriteMp3(*this / relative, tagged ? std::optional<std::string>(Trailer("Song", "Singer", "Record", "1999", "Fine"))
                                      : std::nullopt);
  }
  std::string List(const std::string& name) const { return Read(*this / name); }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(*this / relative); }
};

// The tag columns expected in a list row: the five values for a tagged file, an empty vector for
// one without a tag. Callers pass a comparison such as name == "a.mp3" to pick the tagged file out
// of a loop.
std::vector<std::string> Tag(bool tagged)
{
  return tagged ? std::vector<std::string>(std::begin(FullTag), std::end(FullTag)) : std::vector<std::string>();
}

} // namespace

// Qt Test runs the private slots in the order of declaration and takes the rows for a slot from
// the one with the same name and _data. init() and cleanup() run around each row, so stopDuringRun
// has a new window for "text" and another for "html". The helpers stay outside the slots section,
// or Qt would run them as tests.
class MainWindowTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<TestForm> form_;
  std::unique_ptr<ModalAnswerer> modals_;
  // The process's folder before the first test. Choosing a folder in the window changes the
  // current folder of the whole process, so cleanup() returns here and a new window is expected to
  // start here.
  std::string startFolder_;

  /// Presses Create with the save dialog answered by `name`.
  void Create(const std::string& name)
  {
    const QString answer = QString::fromStdString(name);
    // The name is given without an extension; the list is then looked for under that name with
    // ".txt" or ".html" added. The click below returns after both the dialog and the run, which is
    // why callers can read the finished list straight away.
    modals_->Expect<QFileDialog>([answer](QFileDialog* dialog) { SetNameAndSave(dialog, answer); });
    QTest::mouseClick(form_->BitBtn4, Qt::LeftButton);
    // A failed check leaves this helper but not the test that called it; the test is marked as
    // failed and goes on.
    QCOMPARE(modals_->Pending(), std::size_t{0});
  }
  void ExpectErrorBox(const QString& text, std::function<void()> check = {})
  {
    // Both values are captured by copy, since the box opens after this function has returned. The
    // check runs while the box is still up, so it can look at the state of the window behind it.
    modals_->Expect<QMessageBox>([text, check](QMessageBox* box) {
      QCOMPARE(box->windowTitle(), QStringLiteral("Melvanta"));
      QCOMPARE(box->icon(), QMessageBox::Critical);
      QCOMPARE(box->text(), text);
      if (check)
        check();
      box->done(QMessageBox::Ok);
    });
  }
  // The idle state: Create can be pressed and the "You can start" picture has replaced the one
  // shown during a run.
  void ExpectReady()
  {
    QVERIFY(form_->BitBtn4->isEnabled());
    QVERIFY(form_->Image1->isVisible());
    QVERIFY(!form_->Image2->isVisible());
  }

private slots:
  void initTestCase() { startFolder_ = RealPath("."); }

  void init()
  {
    // The answerer is made before the window, so it is already in place while the window is built
    // and shown.
    modals_ = std::make_unique<ModalAnswerer>();
    form_ = std::make_unique<TestForm>();
    ShowForms(*form_);
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  void cleanup()
  {
    QVERIFY2(modals_->Unexpected.isEmpty(), qPrintable(modals_->Unexpected.join(QLatin1Char('\n'))));
    // The About window goes with the form that owns it, so Form2 is cleared rather than left
    // pointing at a destroyed window. The answerer is released after the form, the reverse of the
    // order in init().
    form_.reset();
    Form2 = nullptr;
    modals_.reset();
    // The test may have left the process inside a temporary folder that has been removed by now;
    // the next window needs a current folder that exists.
    QVERIFY(::chdir(startFolder_.c_str()) == 0);
  }

  // Positions are relative to the parent in the second column. Captions and hints are compared
  // character by character, so their spelling, double spaces and trailing spaces are part of what
  // is expected.
  void controls_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry"); // width and height 0: sized to the caption
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    const QString form = QStringLiteral("Form1"), group = QStringLiteral("GroupBox1");
    // The shape starts 24 pixels outside the window, which hides its left corners; its right edge
    // lies at -24 + 225 = 201, short of the pictures at 208.
    QTest::newRow("Shape1") << "Shape1" << form << QRect(-24, 0, 225, 209) << "" << "";
    QTest::newRow("Label3") << "Label3" << form << QRect(8, 8, 0, 0) << "Look folder" << "";
    QTest::newRow("Image1") << "Image1" << form << QRect(208, 80, 25, 25) << "" << "You can start";
    QTest::newRow("Image2") << "Image2" << form << QRect(208, 112, 25, 25) << "" << QString::fromUtf8("Идёт анализ");
    QTest::newRow("DriveComboBox1") << "DriveComboBox1" << form << QRect(8, 24, 97, 19) << "" << "";
    QTest::newRow("DirectoryListBox1") << "DirectoryListBox1" << form << QRect(8, 48, 177, 129) << "" << "";
    // 246 + 201 = 447, so the group box reaches exactly to the right edge of the window.
    QTest::newRow("GroupBox1") << "GroupBox1" << form << QRect(246, 0, 201, 210) << "" << "";
    QTest::newRow("Label1") << "Label1" << group << QRect(8, 24, 0, 0) << "Sparec in text files:" << "";
    QTest::newRow("Label2") << "Label2" << group << QRect(8, 80, 0, 0) << "Save`s format files" << "";
    QTest::newRow("Label4") << "Label4" << group << QRect(8, 184, 0, 0) << "found" << "";
    QTest::newRow("Label5") << "Label5" << group << QRect(168, 184, 0, 0) << "0" << "Quantity checked up files ";
    QTest::newRow("Edit1") << "Edit1" << group << QRect(8, 48, 49, 19) << "|"
                           << "Symble for sparec  column in text file";
    QTest::newRow("RadioButton1") << "RadioButton1" << group << QRect(8, 96, 145, 17) << "Text files (*.txt)"
                                  << "Information will save in text file ";
    QTest::newRow("RadioButton2") << "RadioButton2" << group << QRect(8, 112, 145, 25) << "In  web (*.html)"
                                  << "Information will save in web file ";
    QTest::newRow("BitBtn4") << "BitBtn4" << group << QRect(8, 152, 177, 25) << "Create"
                             << "Press button for the beginning works ";
    QTest::newRow("Box1") << "Box1" << form << QRect(8, 176, 161, 25) << "Find in subfolder"
                          << "Determin find mp3 files in subfolder";
    QTest::newRow("BitBtn1") << "BitBtn1" << form << QRect(208, 16, 25, 25) << "" << "Help";
    QTest::newRow("BitBtn2") << "BitBtn2" << form << QRect(208, 176, 25, 25) << "" << "Stop scanning";
    QTest::newRow("BitBtn3") << "BitBtn3" << form << QRect(208, 48, 25, 25) << "" << "About progarm and feedback";
  }

  void controls()
  {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    // The search goes through nested children too, so finding the control says nothing about where
    // it sits; the parent is compared separately. The form is recognised by its pointer, not by an
    // object name.
    auto* control = form_->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->parentWidget() == form_.get() ? QStringLiteral("Form1") : control->parentWidget()->objectName(),
             parent);
    QCOMPARE(control->toolTip(), hint);
    if (geometry.width() > 0) {
      QCOMPARE(control->geometry(), geometry);
    } else {
      // The size of these labels depends on the font, so the position is exact and the size has
      // just a lower limit: the caption must not be cut off.
      QCOMPARE(control->pos(), geometry.topLeft());
      QVERIFY(control->width() >= control->fontMetrics().horizontalAdvance(caption));
      QVERIFY(control->height() >= control->fontMetrics().height());
    }
    // Stays empty for a control that is neither label, button nor edit, which matches the empty
    // caption in the rows for the combo box, the folder list and the group box.
    QString text;
    if (auto* label = qobject_cast<QLabel*>(control))
      text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
      text = button->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
      text = edit->text();
    QCOMPARE(text, caption);
  }

  void creationAndTabOrder()
  {
    // children() keeps the order in which the widgets were added, and later siblings are drawn
    // over earlier ones. Shape1 must therefore come first, or it would cover the folder controls
    // that lie on it. Unnamed helper objects are left out.
    auto names = [](QObject* parent) {
      QStringList list;
      for (QObject* child : parent->children())
        if (child->isWidgetType() && !child->objectName().isEmpty())
          list << child->objectName();
      return list;
    };
    QCOMPARE(names(form_.get()), QStringList({"Shape1", "Label3", "Image1", "Image2", "DriveComboBox1",
                                               "DirectoryListBox1", "GroupBox1", "Box1", "BitBtn1", "BitBtn2",
                                               "BitBtn3", "SaveDialog1"}));
    QCOMPARE(names(form_->GroupBox1), QStringList({"Label1", "Label2", "Label4", "Label5", "Edit1", "RadioButton1",
                                                    "RadioButton2", "BitBtn4"}));

    // The focus chain is a ring, so the walk starts at the drive box and ends when it comes round
    // again. It also passes the form and inner widgets of the controls, which the name filter
    // drops. The group box's controls come between the folder list and Box1.
    const QStringList tabOrder = {"DriveComboBox1", "DirectoryListBox1", "Edit1", "RadioButton1", "RadioButton2",
                                  "BitBtn4",        "Box1",              "BitBtn1", "BitBtn2",      "BitBtn3"};
    QStringList chain;
    QWidget* widget = form_->DriveComboBox1;
    do {
      if (tabOrder.contains(widget->objectName()) && !chain.contains(widget->objectName()))
        chain << widget->objectName();
      widget = widget->nextInFocusChain();
    } while (widget != form_->DriveComboBox1);
    QCOMPARE(chain, tabOrder);
  }

  void windowAndStartState()
  {
    QCOMPARE(form_->windowTitle(), QStringLiteral("Melvanta"));
    QCOMPARE(form_->pos(), QPoint(204, 120));
    QCOMPARE(form_->size(), QSize(447, 210));
    // Equal limits mean that the user cannot resize the window.
    QCOMPARE(form_->minimumSize(), form_->maximumSize());
    const Qt::WindowFlags flags = form_->windowFlags();
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // Without it Qt adds the maximise box to the title bar's hints.
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QCOMPARE(form_->font().pixelSize(), 11);
    QCOMPARE(form_->Label5->font().pixelSize(), 11);

    QVERIFY(form_->RadioButton1->isChecked());
    QVERIFY(!form_->Box1->isChecked());
    QCOMPARE(form_->Edit1->text(), QStringLiteral("|"));
    ExpectReady();
    QVERIFY(!HtmlMode);
    QVERIFY(!StopRequested);
    QCOMPARE(form_->DirectoryListBox1->Directory(), startFolder_);
  }

  void colours()
  {
    // The points are picked from the geometry in controls_data() to miss text and pictures. For
    // example, (225, 145) lies right of the shape's edge at 201, left of the group box at 246,
    // below Image2, which ends at 137, and above BitBtn2 at 176. (200, 208) is the last pixel of
    // the shape's rectangle, so the form's colour there proves that the corner is rounded.
    const QImage shot = form_->grab().toImage();
    auto at = [&](int x, int y) { return shot.pixelColor(x, y).name(); };
    QCOMPARE(at(225, 145), QStringLiteral("#0066cc")); // the form, between the pictures and the group box
    QCOMPARE(at(150, 5), QStringLiteral("#ffffff"));   // the shape behind the folder choice
    QCOMPARE(at(246 + 100, 145), QStringLiteral("#fffbf0")); // the group box
    QCOMPARE(at(160, 188), QStringLiteral("#ffffff"));       // the check box
    QCOMPARE(at(200, 208), QStringLiteral("#0066cc"));       // outside the shape's rounded corner
  }

  void formatButtons()
  {
    // The two buttons treat the separator differently. Going to HTML sets the row and cell marks
    // and empties the separator; going back to text empties the marks but does not touch the
    // separator, shown by the "#" planted in between.
    MarkupSet.ColumnSeparator = "|";
    QTest::mouseClick(form_->RadioButton2, Qt::LeftButton);
    QVERIFY(HtmlMode);
    QCOMPARE(MarkupSet.RowStart, std::string("<TR>"));
    QCOMPARE(MarkupSet.CellEnd, std::string("</TD>"));
    QCOMPARE(MarkupSet.ColumnSeparator, std::string());
    MarkupSet.ColumnSeparator = "#";
    QTest::mouseClick(form_->RadioButton1, Qt::LeftButton);
    QVERIFY(!HtmlMode);
    QCOMPARE(MarkupSet.RowStart, std::string());
    QCOMPARE(MarkupSet.CellStart, std::string());
    QCOMPARE(MarkupSet.ColumnSeparator, std::string("#")); // left as it was
  }

  // The whole way a user goes: folder, separator, option, Create, the real
  // save dialog typed into, the list.
  void wholeRunThroughTheWindow()
  {
    Tree tree;
    const std::string songs = tree / "Песни";
    tree.Mp3("Песни/a.mp3", true);
    tree.Mp3("Песни/c.mp3"); // a second file: the first of a folder has no event processing after it
    tree.Mp3("Песни/sub/b.mp3");
    form_->DirectoryListBox1->SetDirectory(songs);

    QLineEdit* edit = form_->Edit1;
    edit->selectAll();
    // The blanks around the letter belong to the separator, and the run must not trim them.
    TypeText(edit, QString::fromUtf8(" ж "));
    QTest::mouseClick(form_->Box1, Qt::LeftButton);
    const QString lists = QString::fromStdString(tree / "Списки");
    MakeDir(lists.toStdString());
    modals_->Expect<QFileDialog>([&](QFileDialog* dialog) { TypeNameAndSave(dialog, lists, QStringLiteral("songs")); });

    bool busySeen = false;
    QString countWhileRunning;
    form_->OnProcess = [&](int processing) {
      busySeen = form_->Image2->isVisible() && !form_->Image1->isVisible() && !form_->BitBtn4->isEnabled();
      // The count shows the files listed so far, at the latest once the
      // label has rested a moment.
      if (processing == 1) {
        // The label may hold back an update for a moment, so the count is read after a wait. At
        // the first processing two files have been listed, hence the "2" expected below; the file
        // in the subfolder makes it 3 at the end.
        QTest::qWait(100);
        countWhileRunning = form_->Label5->text();
      }
    };
    QTest::mouseClick(form_->BitBtn4, Qt::LeftButton);
    QCOMPARE(modals_->Pending(), std::size_t{0});

    // The window got the folder and the separator as Unicode text, while the list is expected to
    // hold the bytes that Cp makes of them.
    const std::string folder = Cp(songs + "/");
    const std::string sep = Cp(" ж ");
    std::string expected = TextHeader(sep);
    // One numbering runs through the whole list: the two files of the folder itself take 1 and 2,
    // in whichever order DirOrder gives them, and the subfolder's file follows as 3.
    int number = 1;
    for (const std::string& name : DirOrder(songs, ".mp3"))
      expected += TextRow(number++, name, folder + name, sep, Tag(name == "a.mp3"));
    expected += TextRow(number, "b.mp3", folder + "sub/b.mp3", sep);
    QCOMPARE(Read(lists.toStdString() + "/songs.txt"), expected);

    QVERIFY(busySeen);
    QCOMPARE(countWhileRunning, QStringLiteral("2"));
    QCOMPARE(form_->Label5->text(), QStringLiteral("3"));
    ExpectReady();
  }

  void stopDuringRun_data()
  {
    QTest::addColumn<bool>("html");
    QTest::newRow("text") << false;
    QTest::newRow("html") << true;
  }

  void stopDuringRun()
  {
    QFETCH(bool, html);
    Tree tree;
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3"})
      tree.Mp3(name);
    form_->DirectoryListBox1->SetDirectory(tree.root);
    if (html)
      QTest::mouseClick(form_->RadioButton2, Qt::LeftButton);
    // Row 1 has no processing after it, row 2 is followed by processing 1 and row 3 by processing
    // 2. The click posted there is handled before the next file, so three of the five files are
    // listed and no third processing happens.
    form_->OnProcess = [&](int processing) {
      if (processing == 2)
        PostClick(form_->BitBtn2);
    };
    Create(tree / "list");

    const std::vector<std::string> order = DirOrder(tree.root, ".mp3");
    std::string expected = html ? HtmlHead() : TextHeader("|");
    for (int i = 0; i < 3; ++i) {
      const std::string path = tree / order[i];
      expected += html ? HtmlRow(i + 1, order[i], path) : TextRow(i + 1, order[i], path, "|");
    }
    // A stopped HTML run still gets its closing text, so the page ends properly.
    if (html)
      expected += HtmlClosing;
    QCOMPARE(tree.List(html ? "list.html" : "list.txt"), expected);
    QCOMPARE(form_->Label5->text(), QStringLiteral("3"));
    QCOMPARE(form_->Processings, 2);
    ExpectReady();
  }

  void stopWhileIdleIsClearedByTheNextRun()
  {
    Tree tree;
    tree.Mp3("1.mp3");
    tree.Mp3("2.mp3");
    tree.Mp3("3.mp3");
    form_->DirectoryListBox1->SetDirectory(tree.root);
    // With no run going on, the click does nothing but set the flag. Had Create not cleared it,
    // the run below would end early instead of counting all three files.
    QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
    QVERIFY(StopRequested);
    ExpectReady();
    Create(tree / "list");
    QCOMPARE(form_->Label5->text(), QStringLiteral("3"));
  }

  void formatSwitchedDuringRun_data()
  {
    QTest::addColumn<bool>("htmlAtStart");
    QTest::newRow("html to text") << true;
    QTest::newRow("text to html") << false;
  }

  // The rows after the switch take the new markup; the closing line follows
  // the format at the end.
  void formatSwitchedDuringRun()
  {
    QFETCH(bool, htmlAtStart);
    Tree tree;
    tree.Mp3("1.mp3");
    tree.Mp3("2.mp3");
    tree.Mp3("3.mp3", true);
    form_->DirectoryListBox1->SetDirectory(tree.root);
    if (htmlAtStart)
      QTest::mouseClick(form_->RadioButton2, Qt::LeftButton);
    // The click is handled in the first processing, which follows the second row, so the third row
    // is the first one in the new format.
    form_->OnProcess = [&](int processing) {
      if (processing == 1)
        PostClick(htmlAtStart ? form_->RadioButton1 : form_->RadioButton2);
    };
    Create(tree / "list");

    const std::vector<std::string> order = DirOrder(tree.root, ".mp3");
    std::string expected = htmlAtStart ? HtmlHead() : TextHeader("|");
    for (int i = 0; i < 3; ++i) {
      const std::string path = tree / order[i];
      // True for a row written as HTML. Starting in HTML, rows 0 and 1 give true == true and row 2
      // gives false == true, so the last row is text; starting in text it is the other way round.
      const bool htmlRow = (i < 2) == htmlAtStart;
      // Choosing HTML empties the separator, and text keeps it empty.
      const std::string sep = htmlAtStart ? "" : "|";
      expected += htmlRow ? HtmlRow(i + 1, order[i], path, Tag(order[i] == "3.mp3"))
                          : TextRow(i + 1, order[i], path, sep, Tag(order[i] == "3.mp3"));
    }
    // The file name keeps the extension of the format at the start. A run switched to HTML thus
    // leaves a .txt file with the HTML closing, and one switched to text leaves a .html file
    // without it.
    if (!htmlAtStart)
      expected += HtmlClosing;
    QCOMPARE(tree.List(htmlAtStart ? "list.html" : "list.txt"), expected);
  }

  // Taken once, at the start of the run: the next run has the new one.
  void separatorChangedDuringRun()
  {
    Tree tree;
    tree.Mp3("1.mp3");
    tree.Mp3("2.mp3");
    tree.Mp3("3.mp3");
    form_->DirectoryListBox1->SetDirectory(tree.root);
    form_->OnProcess = [&](int processing) {
      if (processing == 1) {
        // End puts the cursor behind the "|", so the typed letter gives "|x" whatever was selected
        // before.
        PostKey(form_->Edit1, Qt::Key_End);
        PostKey(form_->Edit1, Qt::Key_X, QStringLiteral("x"));
      }
    };
    Create(tree / "list");
    QCOMPARE(form_->Edit1->text(), QStringLiteral("|x"));
    const std::vector<std::string> order = DirOrder(tree.root, ".mp3");
    std::string expected = TextHeader("|");
    for (int i = 0; i < 3; ++i)
      expected += TextRow(i + 1, order[i], tree / order[i], "|");
    QCOMPARE(tree.List("list.txt"), expected);

    // Without this the hook would type another "x" during the second run.
    form_->OnProcess = nullptr;
    Create(tree / "list");
    QVERIFY(tree.List("list.txt").starts_with(TextHeader("|x")));
  }

  void subfolderBoxChangedDuringRun_data()
  {
    QTest::addColumn<bool>("checkedAtStart");
    QTest::newRow("ticked during the run") << false;
    QTest::newRow("unticked during the run") << true;
  }

  // Read when the folder's own files are done, after the change.
  void subfolderBoxChangedDuringRun()
  {
    QFETCH(bool, checkedAtStart);
    Tree tree;
    tree.Mp3("1.mp3");
    tree.Mp3("2.mp3");
    tree.Mp3("sub/3.mp3");
    form_->DirectoryListBox1->SetDirectory(tree.root);
    form_->Box1->setChecked(checkedAtStart);
    // Both files of the folder have been listed when the click arrives. Ticking the box then still
    // brings in sub/3.mp3, for a count of 3; unticking it leaves the count at 2.
    form_->OnProcess = [&](int processing) {
      if (processing == 1)
        PostClick(form_->Box1);
    };
    Create(tree / "list");
    QCOMPARE(form_->Box1->isChecked(), !checkedAtStart);
    QCOMPARE(form_->Label5->text(), checkedAtStart ? QStringLiteral("2") : QStringLiteral("3"));
    QCOMPARE(tree.List("list.txt").find("sub/3.mp3") != std::string::npos, !checkedAtStart);
  }

  // The walk holds its own paths; the folder list moves on its own.
  void folderChangedDuringRun()
  {
    Tree tree;
    tree.Mp3("music/1.mp3");
    tree.Mp3("music/2.mp3");
    tree.Mp3("music/sub/3.mp3");
    tree.Mp3("other/4.mp3");
    form_->DirectoryListBox1->SetDirectory(tree / "music");
    form_->Box1->setChecked(true);
    form_->OnProcess = [&](int processing) {
      if (processing == 1)
        form_->DirectoryListBox1->SetDirectory(tree / "other");
    };
    Create(tree / "list");
    // A walk that asked the folder list again would lose music/sub or pick up other/4.mp3. The
    // list file is reached by its full path, so the changed current folder does not matter here.
    const std::string list = tree.List("list.txt");
    QVERIFY(list.find("music/sub/3.mp3") != std::string::npos);
    QVERIFY(list.find("4.mp3") == std::string::npos);
    QCOMPARE(form_->Label5->text(), QStringLiteral("3"));
    QCOMPARE(form_->DirectoryListBox1->Directory(), tree / "other");
  }

  void cancelWritesNothing()
  {
    Tree tree;
    tree.Mp3("1.mp3");
    form_->DirectoryListBox1->SetDirectory(tree.root);
    // A value that no run here would produce, so a cancelled dialog that reset the counter would
    // be noticed.
    form_->Label5->setText(QStringLiteral("7"));
    modals_->Expect<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    QTest::mouseClick(form_->BitBtn4, Qt::LeftButton);
    QCOMPARE(modals_->Pending(), std::size_t{0});
    // DirOrder without an ending names everything in the folder, so even an empty list file would
    // show up.
    QCOMPARE(DirOrder(tree.root), std::vector<std::string>{"1.mp3"});
    QCOMPARE(form_->Label5->text(), QStringLiteral("7"));
    ExpectReady();
  }

  void secondCreateOffersThePreviousName()
  {
    Tree tree;
    tree.Mp3("1.mp3");
    form_->DirectoryListBox1->SetDirectory(tree.root);
    Create(tree / "songs");
    QCOMPARE(form_->Label5->text(), QStringLiteral("1"));

    tree.Mp3("2.mp3");
    QString offered, offeredPath;
    modals_->Expect<QFileDialog>([&](QFileDialog* dialog) {
      // The offer must be the name as it was typed, without the ".txt" the run added. Otherwise
      // accepting it again could give a second file, which the count of .txt files below would
      // reveal.
      offered = NameInDialog(dialog);
      offeredPath = dialog->selectedFiles().value(0);
      SetNameAndSave(dialog, offered);
    });
    QTest::mouseClick(form_->BitBtn4, Qt::LeftButton);
    QCOMPARE(offered, QStringLiteral("songs"));
    QCOMPARE(offeredPath, QString::fromStdString(tree / "songs"));
    QCOMPARE(form_->Label5->text(), QStringLiteral("2"));
    QCOMPARE(DirOrder(tree.root, ".txt"), std::vector<std::string>{"songs.txt"});
    const std::vector<std::string> order = DirOrder(tree.root, ".mp3");
    QCOMPARE(tree.List("songs.txt"), TextHeader("|") + TextRow(1, order[0], tree / order[0], "|") +
                                         TextRow(2, order[1], tree / order[1], "|"));
  }

  // A name typed key by key that completes to lists already there, and
  // Enter: the run happens and the completion list goes with the dialog,
  // leaving the keyboard to the main window.
  void completionListClosesWithTheSaveDialog()
  {
    Tree tree;
    tree.Mp3("1.mp3");
    WriteFile(tree / "songs.txt", "");
    WriteFile(tree / "songs2.txt", "");
    form_->DirectoryListBox1->SetDirectory(tree.root);
    // A guarded pointer, because the completion list may be destroyed before the checks at the
    // end; it then reads as null.
    QPointer<QWidget> popup;
    bool popupShown = false;
    modals_->Expect<QFileDialog>([&](QFileDialog* dialog) {
      // The dialog's model reads the folder in the background. Typing before it knows the files
      // would find nothing to complete, so the test waits for songs2.txt first.
      auto* model = dialog->findChild<QFileSystemModel*>();
      QTRY_VERIFY_WITH_TIMEOUT(model->index(dialog->directory().filePath(QStringLiteral("songs2.txt"))).isValid(),
                               5000);
      auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      box->setFocus();
      box->clear();
      QTest::keyClicks(box, QStringLiteral("son"));
      popup = box->completer()->popup();
      QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 5000);
      popupShown = true;
      // The name box keeps the keyboard focus while the list is open.
      QTest::keyClick(box, Qt::Key_Return);
    });
    bool shownDuringRun = false;
    form_->OnProcess = [&](int) { shownDuringRun |= !popup.isNull() && popup->isVisible(); };
    QTest::mouseClick(form_->BitBtn4, Qt::LeftButton);
    QCOMPARE(modals_->Pending(), std::size_t{0});
    QVERIFY(popupShown);
    QCOMPARE(form_->Label5->text(), QStringLiteral("1"));
    // "son" is the start of both existing names but is neither of them. A filled son.txt shows
    // that the typed text was used and not a completion.
    QVERIFY(QFileInfo(QString::fromStdString(tree / "son.txt")).size() > 0);
    QVERIFY(!shownDuringRun);
    QVERIFY(popup.isNull() || !popup->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QVERIFY(!form_->SaveDialog1->isVisible());
  }

  // In the folder the folder list has made current, not where the program
  // started, each time anew until a name has been chosen.
  void saveDialogOpensInTheCurrentFolder()
  {
    Tree tree;
    std::filesystem::create_directories(tree / "a");
    std::filesystem::create_directories(tree / "b");
    // Each dialog is rejected, so no name has been chosen when the second one opens, and it must
    // follow the folder list from a to b.
    for (const char* folder : {"a", "b"}) {
      form_->DirectoryListBox1->SetDirectory(tree / folder);
      QString opened;
      modals_->Expect<QFileDialog>([&](QFileDialog* dialog) {
        opened = dialog->directory().absolutePath();
        dialog->reject();
      });
      QTest::mouseClick(form_->BitBtn4, Qt::LeftButton);
      QCOMPARE(modals_->Pending(), std::size_t{0});
      QCOMPARE(opened, QString::fromStdString(tree / folder));
    }
  }

  // A list written over an empty file of the same name shows its new size
  // the next time the dialog opens.
  void saveDialogShowsTheListJustWritten()
  {
    Tree tree;
    tree.Mp3("1.mp3");
    WriteFile(tree / "songs.txt", "");
    form_->DirectoryListBox1->SetDirectory(tree.root);
    // Gives the size as the dialog's own model holds it, or -1 while the model does not know the
    // file yet.
    auto shownSize = [](QFileDialog* dialog) -> qint64 {
      auto* model = dialog->findChild<QFileSystemModel*>();
      const QModelIndex found = model->index(dialog->directory().filePath(QStringLiteral("songs.txt")));
      return found.isValid() ? model->size(found) : -1;
    };
    // The first opening must show 0 for the empty file, and its run then writes the list. The
    // second must show that new size, although the same dialog has already seen the file as empty.
    for (int opening = 1; opening <= 2; ++opening) {
      const qint64 expected = static_cast<qint64>(std::filesystem::file_size(tree / "songs.txt"));
      // Differs from a real size and from the -1 of shownSize, so a callback that never got to its
      // end cannot pass for a match.
      qint64 shown = -2;
      modals_->Expect<QFileDialog>([&](QFileDialog* dialog) {
        QTRY_COMPARE_WITH_TIMEOUT(shownSize(dialog), expected, 5000);
        shown = shownSize(dialog);
        SetNameAndSave(dialog, QStringLiteral("songs"));
      });
      QTest::mouseClick(form_->BitBtn4, Qt::LeftButton);
      QCOMPARE(modals_->Pending(), std::size_t{0});
      QCOMPARE(shown, expected);
    }
    QVERIFY(std::filesystem::file_size(tree / "songs.txt") > 0);
  }

  void uncreatableListFile_data()
  {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing folder") << "missing/list" << "Invalid filename.";
    QTest::newRow("name of a folder") << "taken" << "File access denied.";
  }

  void uncreatableListFile()
  {
    QFETCH(QString, base);
    QFETCH(QString, message);
    Tree tree;
    tree.Mp3("1.mp3");
    // A folder already holds the name that the list file would get, so the file cannot be opened
    // for writing. In the other row it is the parent folder that does not exist.
    MakeDir(tree / "taken.txt");
    form_->DirectoryListBox1->SetDirectory(tree.root);
    form_->Label5->setText(QStringLiteral("5"));
    bool restored = false;
    // Looked at while the box is open: the window must be ready again before the error is shown,
    // not just after it is closed.
    ExpectErrorBox(message, [&] {
      restored = form_->BitBtn4->isEnabled() && form_->Image1->isVisible() && !form_->Image2->isVisible();
    });
    Create(tree / base.toStdString());
    QVERIFY(restored);
    QCOMPARE(form_->Label5->text(), QStringLiteral("5"));
    ExpectReady();
  }

  // The error names the file by its real bytes, shown decoded; the rows
  // before it stay, and the window is ready again before the box shows.
  void unopenableFileEndsTheRun()
  {
    Tree tree;
    const std::string folder = tree / "Сборник";
    MakeDir(folder);
    // A link to a target that does not exist: the folder lists x.mp3, but opening it fails. It is
    // the only entry, so the list ends after its header and the count is 0.
    MakeLink(tree / "nowhere", folder + "/x.mp3");
    form_->DirectoryListBox1->SetDirectory(folder);
    bool restored = false;
    ExpectErrorBox(QString::fromUtf8("Cannot open file \"%1/x.mp3\". No such file or directory.")
                       .arg(QString::fromStdString(folder)),
                   [&] { restored = form_->BitBtn4->isEnabled() && form_->Image1->isVisible(); });
    Create(tree / "list");
    QVERIFY(restored);
    QCOMPARE(tree.List("list.txt"), TextHeader("|"));
    QCOMPARE(form_->Label5->text(), QStringLiteral("0"));
  }

  // A handler's error during the run's event processing has its box; the
  // run goes on to its end.
  void errorInAHandlerDuringRun()
  {
    Tree tree;
    tree.Mp3("1.mp3");
    tree.Mp3("2.mp3");
    tree.Mp3("3.mp3");
    form_->DirectoryListBox1->SetDirectory(tree.root);
    // The new volume is the last entry of the box, so the End key posted below selects it. Its
    // folder was never made, and entering it raises the error in the middle of the run.
    form_->DriveComboBox1->AddVolume(tree / "gone", QStringLiteral("Gone"));
    ExpectErrorBox(QStringLiteral("File not found."));
    form_->OnProcess = [&](int processing) {
      if (processing == 1)
        PostKey(form_->DriveComboBox1, Qt::Key_End);
    };
    Create(tree / "list");
    QCOMPARE(form_->Label5->text(), QStringLiteral("3"));
    QCOMPARE(DirOrder(tree.root, ".txt"), std::vector<std::string>{"list.txt"});
    QCOMPARE(form_->DirectoryListBox1->Directory(), tree.root);
    ExpectReady();
  }

  void helpBox()
  {
    QStringList lines;
    QList<QAbstractButton*> buttons;
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    modals_->Expect<QMessageBox>([&](QMessageBox* box) {
      QCOMPARE(box->windowTitle(), QStringLiteral("Information"));
      QCOMPARE(box->icon(), QMessageBox::Information);
      lines = box->text().split(QLatin1Char('\n'));
      buttons = box->buttons();
      // The button is identified while the box exists, since it belongs to the box. The click also
      // ends the modal call.
      button = box->standardButton(buttons.value(0));
      buttons.value(0)->click();
    });
    QTest::mouseClick(form_->BitBtn1, Qt::LeftButton);
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(button, QMessageBox::No);
    QCOMPARE(lines, QStringList({"Program create a list of MP3 files:", "For creation:", "1. Choose a directory.",
                                 "2. Choose a save format(html/txt).", "3. Choose save file name.",
                                 "4. Click buuton create."}));
    // HelpText separates its lines with carriage returns while the box's text uses line feeds, so
    // the two are compared line by line.
    QCOMPARE(QString::fromLatin1(HelpText).split(QLatin1Char('\r')), lines);
  }

  void aboutButtonShowsProgramInformation()
  {
    // Both flags start at the wrong value, so the test fails if the callback is not reached. The
    // panels are put into the feedback state first, to show that the button switches back to the
    // program information.
    bool panel1 = false, panel2 = true;
    Form2->Panel1->hide();
    Form2->Panel2->show();
    modals_->Expect<TForm2>([&](TForm2* about) {
      panel1 = about->Panel1->isVisible();
      panel2 = about->Panel2->isVisible();
      about->reject();
    });
    QTest::mouseClick(form_->BitBtn3, Qt::LeftButton);
    QVERIFY(panel1);
    QVERIFY(!panel2);
  }

  void folderList()
  {
    Tree tree;
    // The names fix the order and the selection: "c10" comes before "c9" because digits are
    // compared as characters and not as numbers, the dot folder and the MP3 file are left out, and
    // a link to a folder is listed like a folder.
    for (const char* name : {"b", "A", "c10", "c9", ".hidden"})
      MakeDir(tree / name);
    tree.Mp3("file.mp3");
    MakeLink(tree / "A", tree / "link");
    DirectoryListBox* list = form_->DirectoryListBox1;
    list->SetDirectory(tree.root);
    QCOMPARE(RealPath("."), tree.root);

    QStringList shown;
    for (int row = 0; row < list->count(); ++row)
      shown << list->item(row)->text();
    // The rows are the root, one row per folder down to the current one, then its subfolders. For
    // /tmp/x that would be "/", "tmp", "x" and the subfolders, with the current row at 2, the last
    // index before they are added.
    QStringList expected = {"/"};
    for (const auto& part : std::filesystem::path(tree.root).relative_path())
      expected << QString::fromStdString(part.string());
    const int current = expected.size() - 1;
    expected << "A" << "b" << "c10" << "c9" << "link";
    QCOMPARE(shown, expected);
    QCOMPARE(list->currentRow(), current);
    QCOMPARE(list->ItemPath(current - 1), RealPath(tree.root + "/.."));

    // A click only highlights; a double click opens.
    const int b = current + 2;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(b)).center());
    QCOMPARE(list->currentRow(), b);
    QCOMPARE(list->Directory(), tree.root);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(b)).center());
    QCOMPARE(list->Directory(), tree / "b");
    QCOMPARE(RealPath("."), tree / "b");

    // Enter opens the highlighted entry: the parent, one row up.
    list->setCurrentRow(list->currentRow() - 1);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(list->Directory(), tree.root);
  }

  void driveSelector()
  {
    Tree tree;
    MakeDir(tree / "a/b");
    DriveComboBox* drives = form_->DriveComboBox1;
    DirectoryListBox* list = form_->DirectoryListBox1;
    // The volume of the start folder, kept so that the test can come back to it.
    const std::string startDrive = drives->Drive();
    QVERIFY(!startDrive.empty());
    drives->AddVolume(tree.root, QStringLiteral("Test"));
    drives->AddVolume(tree / "gone", QString());
    // Volumes are added at the end, so the one labelled "Test" is second to last, in front of
    // "gone".
    QCOMPARE(drives->itemText(drives->count() - 2), QString::fromStdString(tree.root) + QStringLiteral(" [Test]"));

    list->SetDirectory(tree / "a/b");
    // Setting a folder in the list also moves the drive box to the added volume that contains it.
    QCOMPARE(drives->Drive(), tree.root);
    auto choose = [&](const std::string& root) {
      const int index = drives->findData(QByteArray::fromStdString(root));
      QVERIFY(index >= 0);
      // Setting the index from code does not emit activated(), which Qt sends for a choice by the
      // user, so it is emitted by hand.
      drives->setCurrentIndex(index);
      emit drives->activated(index);
    };
    // Each volume comes back at the folder last used on it: the start volume at the start folder,
    // then the test volume at a/b and not at its root.
    choose(startDrive);
    QCOMPARE(list->Directory(), startFolder_);
    choose(tree.root);
    QCOMPARE(list->Directory(), tree / "a/b");

    // A volume that cannot be entered: the error box, and nothing moves.
    ExpectErrorBox(QStringLiteral("File not found."));
    choose(tree / "gone");
    QCOMPARE(modals_->Pending(), std::size_t{0});
    QCOMPARE(list->Directory(), tree / "a/b");
    QCOMPARE(RealPath("."), tree / "a/b");
    QCOMPARE(drives->Drive(), tree.root);
  }

  // Sized to the count, growing to the right; a count too wide for the rest
  // of the group box moves left rather than lose digits at its edge.
  void countLabelGrowsToTheRight()
  {
    QLabel* count = form_->Label5;
    // The last column of the 201 pixels belongs to the frame, which leaves 200 - 168 = 32 pixels
    // for a count that starts at x = 168. A wider text has to move left.
    const int frame = form_->GroupBox1->width() - 1;
    // A million files, seven digits, a count a big collection reaches.
    for (const char* caption : {"12", "1000000", "123456789", "0"}) {
      QTest::qWait(60); // the label rests between two updates
      form_->ShowCount(caption);
      const QString text = QString::fromLatin1(caption);
      QCOMPARE(count->text(), text);
      QVERIFY(count->width() >= count->fontMetrics().horizontalAdvance(text));
      QCOMPARE(count->y(), 184);
      if (count->fontMetrics().horizontalAdvance(text) <= frame - 168)
        QCOMPARE(count->x(), 168);
      QVERIFY(count->x() + count->width() <= frame);
    }
  }

  // The classic dotted mark on the picture buttons, Create and the folder
  // list: every other pixel of a frame, once the keyboard moves the focus.
  void focusMarks_data()
  {
    QTest::addColumn<QString>("name");
    for (const char* name : {"BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4", "DirectoryListBox1"})
      QTest::newRow(name) << name;
  }

  void focusMarks()
  {
    QFETCH(QString, name);
    auto* control = form_->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    // A button is drawn on itself, the folder list on its viewport around
    // the current entry, which is highlighted.
    QWidget* surface = control;
    QRect frame = control->rect().adjusted(3, 3, -3, -3);
    QColor dot = control->palette().color(QPalette::ButtonText);
    if (auto* list = qobject_cast<DirectoryListBox*>(control)) {
      surface = list->viewport();
      // Cut to the viewport, as an entry may be wider than the part that is visible.
      frame = list->visualItemRect(list->currentItem()) & list->viewport()->rect();
      dot = list->palette().color(QPalette::HighlightedText);
    }
    // Checks the four edges both ways: a dot must have the mark's colour and a gap must not. A
    // pixel is a dot when its distances from the top left corner add up to an even number. On a 25
    // x 25 button the frame is 19 x 19, so the bottom edge starts at offset 18 and has a dot in
    // its corner; with an even height it would start with a gap.
    auto dotted = [&] {
      const QImage shot = surface->grab().toImage();
      auto is = [&](int x, int y, bool on) { return (shot.pixelColor(x, y) == dot) == on; };
      for (int x = frame.left(); x <= frame.right(); ++x) {
        const bool on = (x - frame.left()) % 2 == 0;
        if (!is(x, frame.top(), on) || !is(x, frame.bottom(), (x - frame.left() + frame.height() - 1) % 2 == 0))
          return false;
      }
      for (int y = frame.top(); y <= frame.bottom(); ++y) {
        const bool on = (y - frame.top()) % 2 == 0;
        if (!is(frame.left(), y, on) || !is(frame.right(), y, (y - frame.top() + frame.width() - 1) % 2 == 0))
          return false;
      }
      return true;
    };
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QVERIFY(!dotted());
    control->setFocus(Qt::MouseFocusReason);
    QVERIFY(control->hasFocus());
    QVERIFY(!dotted()); // a click gives the focus without the mark
    // Tab by Tab, as the keyboard walks the window.
    form_->Edit1->setFocus(Qt::MouseFocusReason);
    // The limit of 20 exceeds the ten tab stops, so a control that Tab cannot reach fails the test
    // instead of looping forever. Before each step the control must still be without its mark.
    for (int tabs = 0; tabs < 20 && !control->hasFocus(); ++tabs) {
      QVERIFY(!dotted());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QVERIFY(control->hasFocus());
    QVERIFY(dotted());
  }

  // The drive box has the focus at start, with the mark that Tab would
  // give it; a click hides the marks until the next Tab.
  void firstFocusShowsItsMark()
  {
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QCOMPARE(QApplication::focusWidget(), form_->DriveComboBox1);
    // Compared with two later pictures: it must equal the one after Tab and Backtab and differ
    // from the one without focus. The second check matters, as the first would also hold if no
    // mark were drawn at all.
    const QImage atStart = form_->DriveComboBox1->grab().toImage();
    QTest::keyClick(form_->DriveComboBox1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form_->DirectoryListBox1);
    const QImage unfocused = form_->DriveComboBox1->grab().toImage();
    QTest::keyClick(form_->DirectoryListBox1, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form_->DriveComboBox1);
    QCOMPARE(atStart, form_->DriveComboBox1->grab().toImage());
    QVERIFY(atStart != unfocused);

    // The window attribute records that the keyboard moved the focus last. A click clears it and
    // the next Tab sets it again.
    QVERIFY(form_->testAttribute(Qt::WA_KeyboardFocusChange));
    QTest::mouseClick(form_->DirectoryListBox1->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!form_->testAttribute(Qt::WA_KeyboardFocusChange));
    QTest::keyClick(form_->DirectoryListBox1, Qt::Key_Tab);
    QVERIFY(form_->testAttribute(Qt::WA_KeyboardFocusChange));
  }

  // Enter and keypad Enter press a focused picture button, as Space does.
  void enterPressesAFocusedButton_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("opensAWindow");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // The flag tells which buttons open a modal window that has to be answered; BitBtn2 opens none
    // and just sets StopRequested.
    const struct {
      const char* name;
      bool opens;
    } buttons[] = {{"BitBtn4", true}, {"BitBtn1", true}, {"BitBtn2", false}, {"BitBtn3", true}};
    for (const auto& button : buttons) {
      QTest::addRow("%s Enter", button.name) << button.name << button.opens << int(Qt::Key_Return) << 0;
      QTest::addRow("%s keypad Enter", button.name)
          << button.name << button.opens << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
      QTest::addRow("%s Space", button.name) << button.name << button.opens << int(Qt::Key_Space) << 0;
    }
  }

  void enterPressesAFocusedButton()
  {
    QFETCH(QString, name);
    QFETCH(bool, opensAWindow);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    auto* button = form_->findChild<QPushButton*>(name);
    QVERIFY(button != nullptr);
    bool opened = false;
    // QDialog is the common base of the save dialog, the message box and the About window, so one
    // expectation serves the three buttons.
    if (opensAWindow)
      modals_->Expect<QDialog>([&](QDialog* window) {
        opened = true;
        window->done(QDialog::Rejected);
      });
    // Counted rather than noted as a flag, so a key that is handled twice, on press and on
    // release, is caught.
    int clicks = 0;
    connect(button, &QPushButton::clicked, this, [&] { ++clicks; });
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
    QCOMPARE(clicks, 1);
    QCOMPARE(opened, opensAWindow);
    QCOMPARE(modals_->Pending(), std::size_t{0});
    // The rows for BitBtn2 set this flag, which must not carry over into later tests.
    StopRequested = false;
  }

  void hintsShowAtOnceForTenSeconds()
  {
    // A delay of one millisecond: the hint appears as soon as the pointer rests on a control.
    QCOMPARE(form_->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 1);
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    // Through the window system, as a real pointer moves.
    QTest::mouseMove(form_->windowHandle(), form_->Edit1->mapTo(form_.get(), QPoint(5, 5)));
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 1000);
    QCOMPARE(QToolTip::text(), QStringLiteral("Symble for sparec  column in text file"));
    QToolTip::hideText();
  }

  void saveDialogSettings()
  {
    QFileDialog* dialog = form_->SaveDialog1;
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    // The tests look up the dialog's inner widgets by name, which works with Qt's own dialog but
    // not with a native one.
    QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(dialog->nameFilters().size(), 1);
    // The dialog adds no ending itself; the ".txt" or ".html" of a list is added by the program
    // after the dialog has closed.
    QCOMPARE(dialog->defaultSuffix(), QString());

    // Shown as its caption alone, listing every file, a dotless one too.
    Tree tree;
    WriteFile(tree / "dotless", "x");
    QStringList filters;
    bool listsDotless = false;
    modals_->Expect<QFileDialog>([&](QFileDialog* shown) {
      auto* types = shown->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      for (int i = 0; types && i < types->count(); ++i)
        filters << types->itemText(i);
      shown->setDirectory(QString::fromStdString(tree.root));
      auto* view = shown->findChild<QAbstractItemView*>(QStringLiteral("listView"));
      // The folder is read in the background, so the question is asked repeatedly. Being found is
      // not enough: an entry that the filter rules out could still be present but disabled.
      auto listed = [&] {
        const QModelIndexList found = view->model()->match(view->model()->index(0, 0, view->rootIndex()),
                                                           Qt::DisplayRole, QStringLiteral("dotless"), 1,
                                                           Qt::MatchExactly);
        return !found.isEmpty() && (found.first().flags() & Qt::ItemIsEnabled);
      };
      QTRY_VERIFY_WITH_TIMEOUT(listed(), 5000);
      listsDotless = true;
      shown->reject();
    });
    QTest::mouseClick(form_->BitBtn4, Qt::LeftButton);
    QCOMPARE(filters, QStringList{QString::fromUtf8("Все файлы(*.*)")});
    QVERIFY(listsDotless);
  }

  // The rows pin down when a period is added: when the last character sorts after the period
  // itself. "!" (0x21), ")" (0x29) and "." (0x2E) get none, while digits (from 0x30), letters and
  // even "?" (0x3F) do. An empty message stays empty.
  void errorBoxText_data()
  {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << QByteArray("Disk full") << "Disk full.";
    QTest::newRow("period") << QByteArray("Done.") << "Done.";
    QTest::newRow("bracket, below the period") << QByteArray("(x)") << "(x)";
    QTest::newRow("exclamation") << QByteArray("Stop!") << "Stop!";
    QTest::newRow("question, above the period") << QByteArray("Why?") << "Why?.";
    QTest::newRow("digit") << QByteArray("I/O error 28") << "I/O error 28.";
    QTest::newRow("Cyrillic, decoded") << QByteArray("Ошибка") << QString::fromUtf8("Ошибка.");
    QTest::newRow("empty") << QByteArray() << "";
  }

  void errorBoxText()
  {
    QFETCH(QByteArray, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(message.toStdString()), shown);
  }

  // The error box is captioned like every window, not after the executable,
  // which here is the test program.
  void errorBoxCaptionIsTheProgramsName()
  {
    // If the test program had that name too, the title check below could not tell the two sources
    // apart.
    QVERIFY(!QCoreApplication::applicationFilePath().endsWith(QStringLiteral("/melvanta")));
    QCOMPARE(ApplicationTitle(), QStringLiteral("Melvanta"));
    ExpectErrorBox(QStringLiteral("Disk full."));
    // The period in the expected text comes from the rule tested in errorBoxText(). The call
    // returns when the box has been answered, so the expectation has to be registered first.
    ShowErrorBox("Disk full");
    QCOMPARE(modals_->Pending(), std::size_t{0});
  }
};

MELVANTA_UI_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
