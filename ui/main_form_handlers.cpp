#include "ui/main_form.h"

#include "list/choices.h"
#include "list/list_run.h"
#include "list/list_state.h"
#include "runtime/cp1251.h"
#include "ui/count_label.h"
#include "ui/directory_list_box.h"
#include "ui/ft_about.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

const char* const HelpText = "Program create a list of MP3 files:\r"
                             "For creation:\r"
                             "1. Choose a directory.\r"
                             "2. Choose a save format(html/txt).\r"
                             "3. Choose save file name.\r"
                             "4. Click buuton create.";

namespace {

// A name that completes to files already there, then Enter: Qt's dialog
// closes and leaves its completion list on screen, holding the keyboard
// (a list written since even shows in it). The dialog serves one opening,
// so its completion ends with it.
void CloseCompletion(QFileDialog& dialog)
{
  for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
    if (QCompleter* completer = edit->completer()) {
      completer->popup()->hide();
      edit->setCompleter(nullptr);
    }
  }
}

} // namespace

void TForm1::FormCreate() { melvanta::ResetListState(); }

void TForm1::RadioButton1Click() { melvanta::ChooseTextFormat(); }

void TForm1::RadioButton2Click() { melvanta::ChooseHtmlFormat(); }

void TForm1::BitBtn1Click()
{
  // A lone carriage return is no line break to a Qt label; the lines are
  // shown with line feeds.
  QString text = QString::fromLatin1(HelpText);
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::No, this);
  box.exec();
}

void TForm1::BitBtn2Click() { melvanta::StopRequested = true; }

void TForm1::BitBtn3Click()
{
  if (Form2 == nullptr)
    return;
  Form2->Panel2->hide();
  Form2->Panel1->show();
  Form2->exec();
}

void TForm1::BitBtn4Click()
{
  if (!ExecuteSaveDialog())
    return;
  BitBtn4->setEnabled(false);
  Image1->hide();
  Image2->show();
  // Copies: the folder list may move elsewhere while the run handles events.
  const std::string baseName = QFile::encodeName(saveDialogFileName_).toStdString();
  const std::string folder = DirectoryListBox1->Directory();
  try {
    // The window's list: the default choices; its format is its own.
    const melvanta::ListChoices choices;
    melvanta::RunScope run(*this);
    melvanta::CreateList(baseName, folder, choices);
  } catch (...) {
    // Restored before the error box shows.
    ShowReady();
    throw;
  }
  ShowReady();
}

// A fresh dialog each time it opens: the file system model of the last one
// keeps what it saw then, and a list file written over since would still
// show its old size. The user's view settings and size carry over.
void TForm1::RenewSaveDialog()
{
  QByteArray state;
  QSize size;
  if (SaveDialog1 != nullptr) {
    state = SaveDialog1->saveState();
    size = SaveDialog1->size();
    delete SaveDialog1;
  }
  SaveDialog1 = new QFileDialog(this);
  SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
  SaveDialog1->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                          QFileDialog::HideNameFilterDetails);
  SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog1->setFileMode(QFileDialog::AnyFile);
  // One entry that lists every file, dotless names included; the pattern in
  // the last parentheses is what filters, the rest is its caption.
  SaveDialog1->setNameFilter(QString::fromUtf8("Все файлы(*.*) (*)"));
  SaveDialog1->setSizeGripEnabled(true);
  if (!state.isEmpty()) {
    SaveDialog1->restoreState(state);
    SaveDialog1->resize(size);
  }
}

bool TForm1::ExecuteSaveDialog()
{
  RenewSaveDialog();
  // Left alone, Qt's dialog opens where the program started or where it was
  // last accepted; it opens in the current folder, the folder list's. A name
  // chosen before brings its own folder with it.
  SaveDialog1->setDirectory(QFile::decodeName(QByteArray::fromStdString(DirectoryListBox1->Directory())));
  if (!saveDialogFileName_.isEmpty())
    SaveDialog1->selectFile(saveDialogFileName_);
  const int result = SaveDialog1->exec();
  CloseCompletion(*SaveDialog1);
  if (result != QDialog::Accepted)
    return false;
  const QStringList chosen = SaveDialog1->selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty())
    return false;
  saveDialogFileName_ = chosen.first();
  return true;
}

void TForm1::ShowReady()
{
  Label5->ShowPending();
  Image1->show();
  Image2->hide();
  BitBtn4->setEnabled(true);
}

void TForm1::ProcessMessages() { QCoreApplication::processEvents(); }

bool TForm1::SubfoldersChecked() { return Box1->isChecked(); }

std::string TForm1::SeparatorText() { return melvanta::ToCp1251(Edit1->text().toStdString()); }

void TForm1::ShowCount(std::string_view caption) { Label5->Show(caption); }
