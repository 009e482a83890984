#include "app/desktop_report.h"
#include "app/display_check.h"
#include "app/information.h"
#include "ui/main_form.h"
#include "ui/start_up.h"
#include "runtime/process_limits.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
  // Answered without a window, and without a display.
  if (const std::optional<std::string> text = InformationText(argc, argv)) {
    if (std::fputs(text->c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
      std::perror("melvanta: write error");
      return 1;
    }
    return 0;
  }
  // Qt ends the process with an abort when its platform cannot reach a
  // display; the user gets one line instead.
  if (const std::optional<std::string> problem = DisplayProblem(argc, argv)) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    return 1;
  }
  melvanta::PrepareProcessLimits();
  KeepNoSettings();
  QApplication app(argc, argv);
  SetUpApplication(app);
  // The second desktop entry: a report of a folder, opened in the browser.
  if (melvanta::WantsDesktopReport(argc, argv)) {
    melvanta::RunDesktopReport();
    return 0;
  }

  TForm1 form1;
  ShowForms(form1);
  // Closing the main window ends the loop, during a run only once the run
  // has returned to it.
  return QApplication::exec();
}
