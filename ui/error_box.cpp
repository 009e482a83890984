#include "ui/error_box.h"

#include "ui/about_texts.h"

#include <QApplication>
#include <QMessageBox>

// The program's name, as every window's caption has it, whatever the
// executable happens to be called.
QString ApplicationTitle() { return QString::fromLatin1(melvanta::ProgramName); }

QString ErrorBoxText(std::string_view message)
{
  // By code, not by "is it punctuation": '!' '"' ')' ',' '.' stay bare, while
  // '?' ':' letters, digits and every non-ASCII character get the period.
  QString text = QString::fromLocal8Bit(message.data(), static_cast<qsizetype>(message.size()));
  if (!text.isEmpty() && text.back().unicode() > u'.')
    text += QLatin1Char('.');
  return text;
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
