/*
 * Picks the first installed family from a fixed preference list, for the program's windows and,
 * when needed, for Qt's dialogs.
 */
#include "ui/window_font.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace {

QFont WindowFamily()
{
  for (const char* family : {"MS Sans Serif", "Liberation Sans", "DejaVu Sans"}) {
    const QString name = QString::fromLatin1(family);
    if (QFontDatabase::hasFamily(name)) {
      QFont font(name);
      font.setStyleHint(QFont::SansSerif);
      return font;
    }
  }
  // No listed family is installed: the generic name leaves the choice to the system.
  QFont font(QStringLiteral("sans-serif"));
  font.setStyleHint(QFont::SansSerif);
  return font;
}

} // namespace

QFont WindowFont(int pixels)
{
  QFont font = WindowFamily();
  font.setPixelSize(pixels);
  return font;
}

void KeepApplicationFontProportional()
{
  QFont font = QApplication::font();
  // QFontInfo describes the font actually matched, which can differ from the one requested.
  if (!QFontInfo(font).fixedPitch())
    return;
  // Only the family is replaced, so the size stays.
  font.setFamilies(QStringList(WindowFamily().family()));
  font.setStyleHint(QFont::SansSerif);
  QApplication::setFont(font);
}
