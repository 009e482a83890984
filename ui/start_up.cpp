#include "ui/start_up.h"

#include "ui/ft_about.h"
#include "ui/hint_timing.h"
#include "ui/main_form.h"
#include "ui/window_font.h"

#include <QApplication>
#include <QIcon>
#include <QSettings>

void KeepNoSettings()
{
  // Qt's file dialog saves its history and last folder in the user's
  // settings and reads them back at the next start; they go nowhere.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
}

void SetUpApplication(QApplication& app)
{
  InstallHintTiming(app);
  KeepApplicationFontProportional();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/melvanta/melvanta.png")));
  QGuiApplication::setDesktopFileName(QStringLiteral("melvanta"));
}

void ShowForms(TForm1& form1)
{
  Form1 = &form1;
  Form2 = new TForm2(&form1);
  form1.show();
}
