/*
 * Drives Qt windows from tests. A timer polls for the active modal window, hands it to the queued
 * answers until one accepts it, and closes whatever stays open, so a blocking dialog returns to
 * the test. The dialog helpers find Qt's own child widgets by object name and suit use inside such
 * answers. Typing sends events at once, whereas PostClick and PostKey queue them for a later pass
 * of the event loop.
 */
#include "tests/support/ui_test_support.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>

namespace melvanta::test {

void UseOffscreenPlatformUnlessSet()
{
  // Qt reads this variable when the application object is built, so the call must come before
  // that.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

ModalAnswerer::ModalAnswerer()
{
  connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::Poll);
  // A modal exec() blocks its caller but runs an event loop of its own, in which this timer keeps
  // firing.
  timer_.start(5);
}

void ModalAnswerer::Poll()
{
  QWidget* modal = QApplication::activeModalWidget();
  // An answer may itself process events and let the timer fire again; the flag stops that nested
  // call from answering the same window twice.
  if (answering_ || modal == nullptr || !modal->isVisible())
    return;
  answering_ = true;
  bool answered = false;
  for (auto answer = answers_.begin(); answer != answers_.end() && !answered; ++answer) {
    if ((*answer)(modal)) {
      // Each answer serves one window. Erasing invalidates the iterator, so the loop must end
      // here.
      answers_.erase(answer);
      answered = true;
      break;
    }
  }
  if (!answered) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    Unexpected << modal->metaObject()->className() + QStringLiteral(" ") + modal->windowTitle() +
                      (box ? QStringLiteral(": ") + box->text() : QString());
  }
  // A window nobody accepted is still open here, and so is one whose answer failed to close it;
  // the latter is recorded as well.
  if (modal->isVisible()) {
    if (answered)
      Unexpected << QStringLiteral("an answer left its window open: ") + modal->windowTitle();
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }
  answering_ = false;
}

void TypeText(QWidget* widget, const QString& text)
{
  for (const QChar c : text) {
    // Key code 0 leaves the character to the event's text, so letters without a Qt key code work
    // too.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
  }
}

namespace {

// The object name belongs to Qt's own file dialog; a native one would have no such child.
QLineEdit* NameBox(QFileDialog* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

void PressSave(QFileDialog* dialog)
{
  auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  QPushButton* save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
  if (save != nullptr)
    QTest::mouseClick(save, Qt::LeftButton);
}

} // namespace

void TypeNameAndSave(QFileDialog* dialog, const QString& folder, const QString& name)
{
  // Where a user would go by double clicks: a whole path typed key by key
  // has the dialog select each folder on the way and open the first.
  dialog->setDirectory(folder);
  QLineEdit* box = NameBox(dialog);
  // With the old name selected, the first typed character replaces it.
  box->selectAll();
  TypeText(box, name);
  PressSave(dialog);
}

void SetNameAndSave(QFileDialog* dialog, const QString& name)
{
  // Sets the text in one step, without the key events that TypeNameAndSave sends.
  NameBox(dialog)->setText(name);
  PressSave(dialog);
}

QString NameInDialog(QFileDialog* dialog) { return NameBox(dialog)->text(); }

void PostClick(QWidget* widget)
{
  const QPointF at = QRectF(widget->rect()).center();
  const QPointF global = widget->mapToGlobal(at);
  // Posted events must be on the heap, as the queue takes ownership and deletes them after
  // delivery.
  QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                      Qt::LeftButton, Qt::NoModifier));
  // The release reports no button held, since the left one has just gone up.
  QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                      Qt::NoButton, Qt::NoModifier));
}

void PostKey(QWidget* widget, int key, const QString& text)
{
  QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
  QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

// Resolves symbolic links; the path must exist, or canonical throws.
std::string RealPath(const std::string& path) { return std::filesystem::canonical(path).string(); }

} // namespace melvanta::test
