/*
 * Starts a four-file run from inside the event loop, closes the main window while rows are still
 * being written, and checks that the list is complete and that exec() then returns 0. The click on
 * Create, the dialog's answer and the close request are set up beforehand, because nothing after
 * exec() runs until the loop has ended.
 */
#include "tests/support/ui_test_support.h"

#include "tests/support/test_support.h"
#include "ui/directory_list_box.h"

#include <QFileDialog>
#include <QPushButton>

using namespace melvanta;
using namespace melvanta::test;

// Apart from the other window tests: it ends the application's event loop.
class CloseDuringRunTest : public QObject {
  Q_OBJECT

private slots:
  // The run goes on to its end and the list is complete; then the loop ends.
  void closingTheMainWindowLetsTheRunFinish()
  {
    TempDir temp;
    const std::string root = RealPath(temp.Path());
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3"})
      WriteMp3(root + "/" + name, std::nullopt);

    ModalAnswerer modals;
    TestForm form;
    Form1 = &form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.DirectoryListBox1->SetDirectory(root);
    const QString base = QString::fromStdString(root + "/list");
    modals.Expect<QFileDialog>([&](QFileDialog* dialog) { SetNameAndSave(dialog, base); });

    bool closedDuringRun = false;
    // The close is queued, so the run's own event processing delivers it; by the third processing
    // the window must be hidden.
    form.OnProcess = [&](int processing) {
      if (processing == 1)
        QMetaObject::invokeMethod(&form, &QWidget::close, Qt::QueuedConnection);
      if (processing == 3)
        closedDuringRun = !form.isVisible();
    };
    QTimer::singleShot(0, &form, [&] { QTest::mouseClick(form.BitBtn4, Qt::LeftButton); });
    // A safety net: the loop must end by itself.
    bool timedOut = false;
    QTimer::singleShot(30000, &form, [&] {
      timedOut = true;
      QCoreApplication::exit(2);
    });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!timedOut);
    QVERIFY(closedDuringRun);
    // Four files give three processings, as the first file has none after it.
    QCOMPARE(form.Processings, 3);

    const std::vector<std::string> order = DirOrder(root, ".mp3");
    std::string expected = TextHeader("|");
    for (int i = 0; i < 4; ++i)
      expected += TextRow(i + 1, order[i], root + "/" + order[i], "|");
    QCOMPARE(ReadFile(root + "/list.txt"), expected);
    QVERIFY(modals.Unexpected.isEmpty());
    // The form is a local, so the global pointer must not outlive it.
    Form1 = nullptr;
  }
};

MELVANTA_UI_TEST_MAIN(CloseDuringRunTest)
#include "close_during_run_test.moc"
