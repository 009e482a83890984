#include "ui/error_box.h"

#include "runtime/message_text.h"
#include "ui/about_texts.h"

#include <QApplication>
#include <QMessageBox>

// The program's name, as every window's caption has it, whatever the
// executable happens to be called.
QString ApplicationTitle() { return QString::fromLatin1(melvanta::ProgramTitle); }

QString ErrorBoxText(std::string_view message)
{
  std::string text = melvanta::BoxText(message);
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

void ShowErrorBox(std::string_view message) noexcept
{
  try {
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
  } catch (...) {
    // Nothing is left to report an error with; the handler has ended anyway.
  }
}
