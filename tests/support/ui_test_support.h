#pragma once

#include "ui/main_form.h"
#include "ui/start_up.h"

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>

class QFileDialog;

namespace melvanta::test {

/// Test discovery and plain runs may start the binary without the test's
/// environment: the offscreen platform unless one is named.
void UseOffscreenPlatformUnlessSet();

/// Answers the modal windows that come up (file dialogs, message boxes): each
/// by the first expected answer for its kind of window, which must close it. A modal
/// window nobody expects is recorded in Unexpected and closed, so a test
/// never hangs on it.
class ModalAnswerer : public QObject {
public:
  ModalAnswerer();

  template <class Window>
  void Expect(std::function<void(Window*)> answer)
  {
    answers_.push_back([answer](QWidget* modal) {
      auto* window = qobject_cast<Window*>(modal);
      if (window == nullptr)
        return false;
      answer(window);
      return true;
    });
  }
  std::size_t Pending() const { return answers_.size(); }

  QStringList Unexpected;

private:
  void Poll();

  std::deque<std::function<bool(QWidget*)>> answers_;
  QTimer timer_;
  bool answering_ = false;
};

/// One key event per character: QTest::keyClicks cannot send Cyrillic.
void TypeText(QWidget* widget, const QString& text);
/// Opens `folder` in the save dialog, types `name` into its name box and
/// presses its Save button.
void TypeNameAndSave(QFileDialog* dialog, const QString& folder, const QString& name);
/// Puts `name` into the save dialog's name box and presses Save.
void SetNameAndSave(QFileDialog* dialog, const QString& name);
/// The name in the save dialog's name box.
QString NameInDialog(QFileDialog* dialog);

/// Posts a left click; it is delivered at the next processing of events.
void PostClick(QWidget* widget);
/// Posts a key press and release.
void PostKey(QWidget* widget, int key, const QString& text = QString());

/// The main window with a look into the run's event processing: OnProcess
/// runs with the processing's 1-based number before the pending events are
/// handled, so what it posts is delivered by the run's own processing.
class TestForm : public TForm1 {
public:
  void ProcessMessages() override
  {
    ++Processings;
    if (OnProcess)
      OnProcess(Processings);
    TForm1::ProcessMessages();
  }

  std::function<void(int)> OnProcess;
  int Processings = 0;
};

/// The real path of `path` (the folder list names folders as the system does).
std::string RealPath(const std::string& path);

} // namespace melvanta::test

/// The main() of a Qt Test class for the windows, with the program's
/// start-up (hint timing, no settings).
#define MELVANTA_UI_TEST_MAIN(TestClass)                                                                              \
  int main(int argc, char** argv)                                                                                     \
  {                                                                                                                   \
    melvanta::test::UseOffscreenPlatformUnlessSet();                                                                  \
    KeepNoSettings();                                                                                                 \
    QApplication app(argc, argv);                                                                                     \
    SetUpApplication(app);                                                                                            \
    TestClass test;                                                                                                   \
    return QTest::qExec(&test, argc, argv);                                                                           \
  }
