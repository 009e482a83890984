#include "app/desktop_report.h"

#include "formats/id3v2.h"
#include "formats/read_audio.h"
#include "list/catalogue_report.h"
#include "list/choices.h"
#include "list/list_host.h"
#include "list/list_run.h"
#include "list/list_state.h"
#include "list/record_writer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QUrl>

#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

namespace melvanta {

namespace {

struct DialogTexts {
  const char* Title;
  const char* Choose;
  const char* Progress; // %1 the count, %2 the folder
  const char* Cancel;
};

constexpr DialogTexts English = {"Melvanta: collection report", "Choose the folder of your music",
                                 "Files read: %1\n%2", "Cancel"};
constexpr DialogTexts Russian = {"Мелванта: отчёт о коллекции", "Выберите папку с музыкой",
                                 "Прочитано файлов: %1\n%2", "Отмена"};

ReportLanguage Language()
{
  return ReportLanguageOf(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

const DialogTexts& Texts() { return Language() == ReportLanguage::Russian ? Russian : English; }

// The run's front end: the progress dialog stands in for the window's
// count label, its Cancel button for Stop.
class ProgressHost final : public ListHost, public RowGatherer {
public:
  ProgressHost(QProgressDialog& dialog, CatalogueReport& report) : dialog_(dialog), report_(report) { shown_.start(); }

  void ProcessMessages() override
  {
    QCoreApplication::processEvents();
    if (dialog_.wasCanceled())
      StopRequested = true;
  }
  bool SubfoldersChecked() override { return true; }
  std::string SeparatorText() override { return {}; }
  void ShowCount(std::string_view caption) override
  {
    count_ = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
    // A label redrawn for every file would cost more than the file.
    if (shown_.elapsed() >= 100 || count_ == QLatin1String("0")) {
      Show();
      shown_.restart();
    }
  }
  RowGatherer* Gatherer() override { return this; }

  void Gather(const FieldRow& row, std::string_view path) override
  {
    report_.Gather(row, path);
    const std::size_t slash = path.rfind('/');
    const std::string_view folder = path.substr(0, slash == std::string_view::npos ? 0 : slash);
    // Shown whenever the walk enters another folder, and the count with it.
    if (folder != folderBytes_) {
      folderBytes_.assign(folder);
      folder_ = QFile::decodeName(QByteArray(folder.data(), static_cast<qsizetype>(folder.size())));
      Show();
    }
  }
  void WriteEnd(bool whole) override { report_.WriteEnd(whole); }

  void Show() { dialog_.setLabelText(QString::fromUtf8(Texts().Progress).arg(count_, folder_)); }

private:
  QProgressDialog& dialog_;
  CatalogueReport& report_;
  QElapsedTimer shown_;
  QString count_ = QStringLiteral("0");
  QString folder_;
  std::string folderBytes_;
};

} // namespace

bool WantsDesktopReport(int argc, char* argv[])
{
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--report")
      return true;
  return false;
}

QString MakeDesktopReport(const QString& folder, const QString& outputFolder)
{
  const DialogTexts& texts = Texts();
  QString into = outputFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : outputFolder;
  if (into.isEmpty())
    into = QDir::homePath();
  QDir().mkpath(into);
  const QString name = QFileInfo(folder).fileName().isEmpty() ? QStringLiteral("root") : QFileInfo(folder).fileName();
  const QString base = QDir(into).filePath(QStringLiteral("Melvanta report - ") + name);

  QProgressDialog dialog(QString::fromUtf8(texts.Progress).arg(QStringLiteral("0"), folder),
                         QString::fromUtf8(texts.Cancel), 0, 0);
  dialog.setWindowTitle(QString::fromUtf8(texts.Title));
  dialog.setMinimumDuration(0);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  dialog.setMinimumWidth(480);
  dialog.show();

  ResetListState();
  ChooseRecordFormat();
  ListChoices choices;
  choices.Records = RecordFormat::Report;
  choices.Encoding = ListEncoding::Utf8;
  choices.Tags = TagChoice::Best;
  for (const AudioExtension& type : AudioExtensions)
    choices.Types.emplace_back(type.Ext);
  choices.Gathered = CatalogueReport::GatheredFields();
  choices.TagParser = &ReadId3v2FromBytes;
  choices.AudioReader = &ReadAudioTags;
  QuietTagLib();
  const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  CatalogueReport report(QFile::encodeName(absolute).toStdString(), Language(), choices.Encoding, choices.TrailerCharset);
  ProgressHost host(dialog, report);
  QString failure;
  try {
    RunScope run(host);
    CreateList(QFile::encodeName(base).toStdString(), QFile::encodeName(absolute).toStdString(), choices);
  } catch (const std::exception& error) {
    failure = QString::fromLocal8Bit(error.what());
  }
  ResetListState();
  dialog.close();
  if (!failure.isEmpty())
    QMessageBox::critical(nullptr, QString::fromUtf8(texts.Title), failure);
  const QString path = base + QStringLiteral(".html");
  if (!QFileInfo::exists(path))
    return {};
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  return path;
}

QString RunDesktopReport(const QString& outputFolder)
{
  const QString folder = QFileDialog::getExistingDirectory(nullptr, QString::fromUtf8(Texts().Choose),
                                                           QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
  if (folder.isEmpty())
    return {};
  return MakeDesktopReport(folder, outputFolder);
}

} // namespace melvanta
