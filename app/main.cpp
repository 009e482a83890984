#include "ui/main_form.h"
#include "ui/start_up.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Set(const char* variable)
{
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Without a display Qt would abort with a long message about plugins. A
// platform named by the environment or by Qt's own -platform option is
// left to Qt.
bool HasDisplay(int argc, char* argv[])
{
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0)
      return true;
  }
  return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char* argv[])
{
  if (!HasDisplay(argc, argv)) {
    std::fputs("melvanta: no display (DISPLAY and WAYLAND_DISPLAY are unset); start the window with "
               "`xvfb-run melvanta`, or make lists without a window with `melvanta-list`\n",
               stderr);
    return 1;
  }
  KeepNoSettings();
  QApplication app(argc, argv);
  SetUpApplication(app);

  TForm1 form1;
  ShowForms(form1);
  // Closing the main window ends the loop, during a run only once the run
  // has returned to it.
  return QApplication::exec();
}
