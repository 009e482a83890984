#include "ui/error_box.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

QString ApplicationTitle(const QString& executablePath)
{
  QString name = QFileInfo(executablePath).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0)
    name.truncate(dot);
  if (name.size() > 1)
    name = name.left(1) + name.mid(1).toLower();
  return name;
}

QString ApplicationTitle() { return ApplicationTitle(QCoreApplication::applicationFilePath()); }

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
