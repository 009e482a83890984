// The desktop's collection report under offscreen Qt: the folder dialog,
// the progress dialog with its count, folder and Cancel, the report written
// and handed to the browser, after a cancel too.
#include "tests/support/ui_test_support.h"

#include "app/desktop_report.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <functional>

namespace {

// Catches what would go to the default browser.
class UrlCatcher : public QObject {
  Q_OBJECT
public:
  QList<QUrl> Opened;
public slots:
  void Open(const QUrl& url) { Opened.append(url); }
};

// The report's data block, as a script reads it.
QJsonObject Catalogue(const QString& path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QString page = QString::fromUtf8(file.readAll());
  const QRegularExpression block(QStringLiteral("id=\"catalogue\">(.*?)</script>"),
                                 QRegularExpression::DotMatchesEverythingOption);
  return QJsonDocument::fromJson(block.match(page).captured(1).toUtf8()).object();
}

// `copies` files of each audio fixture, in folders of ten.
void MakeCollection(const QString& root, int copies)
{
  const QStringList fixtures = QDir(QStringLiteral(MELVANTA_AUDIO_FIXTURES)).entryList(QDir::Files);
  int n = 0;
  for (int copy = 0; copy < copies; ++copy)
    for (const QString& name : fixtures) {
      if (name.endsWith(QLatin1String(".sh")))
        continue;
      const QString folder = QStringLiteral("%1/Album %2").arg(root).arg(n++ / 10);
      QDir().mkpath(folder);
      QFile::copy(QStringLiteral(MELVANTA_AUDIO_FIXTURES "/") + name, folder + QStringLiteral("/%1 ").arg(copy) + name);
    }
}

// Runs `act` on the folder dialog once it is up, looking every 10 ms.
void WhenFolderDialogShown(std::function<void(QFileDialog*)> act)
{
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
      poll->stop();
      poll->deleteLater();
      act(dialog);
    }
  });
  poll->start();
}

} // namespace

class DesktopReportTest : public QObject {
  Q_OBJECT

private slots:
  void init() { QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open"); }
  void cleanup()
  {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    catcher.Opened.clear();
  }

  // A folder chosen in the dialog: every file read, the report written into
  // the folder given and opened.
  void FolderChosenReportOpened()
  {
    QTemporaryDir work;
    MakeCollection(work.filePath(QStringLiteral("Music")), 1);
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    WhenFolderDialogShown([&](QFileDialog* dialog) {
      mode = dialog->fileMode();
      // As a person types the folder's path and presses Choose.
      dialog->selectFile(work.filePath(QStringLiteral("Music")));
      static_cast<QDialog*>(dialog)->accept();
    });
    const QString path = melvanta::RunDesktopReport(work.filePath(QStringLiteral("Documents")));
    QCOMPARE(mode, QFileDialog::Directory);
    QCOMPARE(path, work.filePath(QStringLiteral("Documents/Melvanta report - Music.html")));
    QCOMPARE(catcher.Opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    const QJsonObject catalogue = Catalogue(path);
    QCOMPARE(catalogue[QStringLiteral("summary")].toObject()[QStringLiteral("files")].toInt(), 17);
    QVERIFY(catalogue[QStringLiteral("complete")].toBool());
  }

  // No folder chosen: nothing written, nothing opened.
  void DialogCancelledNothingWritten()
  {
    QTemporaryDir work;
    WhenFolderDialogShown([](QFileDialog* dialog) { dialog->reject(); });
    QCOMPARE(melvanta::RunDesktopReport(work.path()), QString());
    QVERIFY(catcher.Opened.isEmpty());
    QCOMPARE(QDir(work.path()).entryList(QDir::Files), QStringList());
  }

  // The progress dialog counts the files read and names the folder; its
  // Cancel stops the run as Stop does, and the report of what was read
  // still opens, marked incomplete.
  void CancelStopsAndTheReportStillOpens()
  {
    QTemporaryDir work;
    MakeCollection(work.filePath(QStringLiteral("Music")), 40);
    QString label;
    QTimer poll;
    // Looked at on every pass of the events the run lets through.
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* progress = qobject_cast<QProgressDialog*>(widget);
        if (progress == nullptr || !progress->isVisible())
          continue;
        label = progress->labelText();
        // Cancelled once a few files are read.
        const QRegularExpressionMatch count = QRegularExpression(QStringLiteral("Files read: (\\d+)")).match(label);
        if (count.hasMatch() && count.captured(1).toInt() >= 10)
          progress->cancel();
      }
    });
    poll.start();
    const QString path = melvanta::MakeDesktopReport(work.filePath(QStringLiteral("Music")), work.path());
    poll.stop();
    QVERIFY2(label.contains(work.filePath(QStringLiteral("Music/Album "))), qPrintable(label));
    QCOMPARE(catcher.Opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    const QJsonObject catalogue = Catalogue(path);
    QVERIFY(catalogue[QStringLiteral("stopped")].toBool());
    QVERIFY(!catalogue[QStringLiteral("complete")].toBool());
    const int files = catalogue[QStringLiteral("summary")].toObject()[QStringLiteral("files")].toInt();
    QVERIFY2(files >= 10 && files < 40 * 17, qPrintable(QString::number(files)));
  }

private:
  UrlCatcher catcher;
};

MELVANTA_UI_TEST_MAIN(DesktopReportTest)
#include "desktop_report_test.moc"
