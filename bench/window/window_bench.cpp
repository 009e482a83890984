// One list run through the main window, offscreen, as a user makes it: the
// folder opened in the folder list, "Find in subfolder" ticked, the text
// format, Create, the save dialog answered with BASE. Ends when the run has.
// Usage: window_bench FOLDER BASE
#include "ui/directory_list_box.h"
#include "ui/main_form.h"
#include "ui/start_up.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
  if (argc != 3) {
    std::fputs("usage: window_bench FOLDER BASE\n", stderr);
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  KeepNoSettings();
  QApplication app(argc, argv);
  SetUpApplication(app);

  TForm1 form;
  ShowForms(form);
  form.DirectoryListBox1->SetDirectory(argv[1]);
  form.Box1->setChecked(true);

  const QString base = QString::fromLocal8Bit(argv[2]);
  // The dialog is answered as soon as it shows. The window makes a new one
  // for every run, so it is looked up at each tick, never kept.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &form, [&] {
    QFileDialog* dialog = form.SaveDialog1;
    if (dialog != nullptr && dialog->isVisible()) {
      dialog->selectFile(base);
      static_cast<QDialog*>(dialog)->accept(); // what its Save button does
      if (!dialog->isVisible())
        poll.stop();
    }
  });
  poll.start(1);
  QTimer::singleShot(0, &form, [&] {
    form.BitBtn4->click();
    QApplication::quit();
  });
  return QApplication::exec();
}
