#include "ui/open_with_shell.h"

#include <QDesktopServices>
#include <QUrl>

bool OpenWithShell(const QString& target, const QString& /*parameters*/, const QString& /*folder*/,
                   int /*showMode*/)
{
  // Strict parsing: a malformed address is refused here instead of being
  // guessed into something else the user never asked for.
  const QUrl url(target, QUrl::StrictMode);
  if (!url.isValid())
    return false;
  return QDesktopServices::openUrl(url);
}
