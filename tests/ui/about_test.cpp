#include "tests/support/ui_test_support.h"

#include "runtime/version.h"
#include "ui/about_texts.h"
#include "ui/ft_about.h"
#include "ui/jpeg_banner.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {

const QColor Green(0x00, 0x80, 0x00);
const QColor Purple(0x80, 0x00, 0x80);
const QColor Red(0xFF, 0x00, 0x00);

QColor Background(const QWidget* widget) { return widget->palette().color(QPalette::Window); }

QByteArray BannerBytes()
{
  QFile file(QStringLiteral(":/melvanta/about/banner.jpg"));
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return file.readAll();
}

// Offset of the first segment with `marker` (the byte after 0xFF), walking
// the segments from the start of the file; -1 when there is none.
qsizetype SegmentOffset(const QByteArray& jpeg, unsigned char marker)
{
  qsizetype at = 2; // after SOI
  while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
    if (static_cast<unsigned char>(jpeg[at + 1]) == marker)
      return at;
    const int length =
        (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
    at += 2 + length;
  }
  return -1;
}

/// Receives what the window hands to the desktop instead of a browser.
class UrlCatcher : public QObject {
  Q_OBJECT

public:
  QList<QUrl> Requests;

public slots:
  void Open(const QUrl& url) { Requests.append(url); }
};

/// Runs `step` once the window is up and modal, then makes sure the loop ends
/// even if the step failed to close the window; the safety ends with this
/// opening, so it never closes a later one.
void WhileModal(const std::function<void()>& step)
{
  // Showing the window may handle events before it is up.
  auto* start = new QTimer(Form2);
  QObject::connect(start, &QTimer::timeout, Form2, [start, step] {
    if (QApplication::activeModalWidget() != Form2)
      return;
    start->stop();
    start->deleteLater();
    step();
  });
  start->start(1);
  auto* safety = new QTimer(Form2);
  safety->setSingleShot(true);
  QObject::connect(safety, &QTimer::timeout, Form2, [] { Form2->reject(); });
  QObject::connect(Form2, &QDialog::finished, safety, &QObject::deleteLater);
  safety->start(5000);
}

// Makes the About window the active one, its focus widget in it. The
// offscreen platform keeps a window shown again as its focus window without
// the widgets taking it for active, and passes over a request for the focus
// window it has: the main window is asked for first.
void ActivateForm2()
{
  if (!Form2->isActiveWindow()) {
    Form1->activateWindow();
    static_cast<void>(QTest::qWaitFor([] { return QGuiApplication::focusWindow() != Form2->windowHandle(); }));
    Form2->activateWindow();
  }
  static_cast<void>(QTest::qWaitFor([] {
    return QApplication::focusWidget() != nullptr && QApplication::focusWidget()->window() == Form2;
  }));
}

} // namespace

class AboutTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();

  void openingShowsProgramInformationAfterFeedback();
  void closeHidesWindowAndEndsModalCall();
  void hoverColours_data();
  void hoverColours();
  void hoverFollowsThePointer();
  void closingWhileHoveredRestoresGreen();
  void bannerAndSiteLinkRequestTheSameAddress();
  void mailLinkRequestsMailto();
  void textsFitTheirPanels();
  void keyboardReachesCommandsAndLinks();
  void openedByTheMouseShowsNoMark();

  void builtInBannerDecodes();
  void bannerIsShown();
  void damagedInputGivesNullImage_data();
  void damagedInputGivesNullImage();
  void libjpegStaysQuiet();

private:
  // As the user does it: the main window's About button, which returns when
  // the modal window closes.
  static void OpenAbout() { QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton); }

  UrlCatcher Catcher;
};

void AboutTest::initTestCase()
{
  // The start-up's order: the main window, then the About window it owns.
  ShowForms(*new TForm1);
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
  for (const char* scheme : {"http", "https", "mailto"})
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &Catcher, "Open");
}

void AboutTest::cleanupTestCase()
{
  for (const char* scheme : {"http", "https", "mailto"})
    QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  delete Form1;
  Form1 = nullptr;
  Form2 = nullptr;
}

void AboutTest::init()
{
  Form2->hide();
  // A failed hover row must not leave its colour to the next test.
  Form2->Label1MouseLeave();
  Form2->Label2MouseLeave();
  Form2->Label3MouseLeave();
  Catcher.Requests.clear();
}

void AboutTest::openingShowsProgramInformationAfterFeedback()
{
  bool feedbackShown = false;
  WhileModal([&] {
    QTest::mouseClick(Form2->Label2, Qt::LeftButton);
    feedbackShown = Form2->Panel2->isVisible() && !Form2->Panel1->isVisible();
    Form2->Label3Click();
  });
  OpenAbout();
  QVERIFY(feedbackShown);

  bool informationShown = false;
  WhileModal([&] {
    informationShown = Form2->Panel1->isVisible() && !Form2->Panel2->isVisible();
    QTest::mouseClick(Form2->Label2, Qt::LeftButton);
    QTest::mouseClick(Form2->Label1, Qt::LeftButton);
    informationShown =
        informationShown && Form2->Panel1->isVisible() && !Form2->Panel2->isVisible();
    Form2->Label3Click();
  });
  OpenAbout();
  QVERIFY(informationShown);
}

void AboutTest::closeHidesWindowAndEndsModalCall()
{
  bool wasShown = false;
  WhileModal([&] {
    wasShown = Form2->isVisible() && Form2->isModal();
    QTest::mouseClick(Form2->Label3, Qt::LeftButton);
  });
  QElapsedTimer clock;
  clock.start();
  OpenAbout();
  QVERIFY(wasShown);
  QVERIFY(!Form2->isVisible());
  QVERIFY2(clock.elapsed() < 4000, "the modal call ended by the safety timer, not by Close");
}

void AboutTest::hoverColours_data()
{
  QTest::addColumn<int>("label");
  QTest::addColumn<QColor>("hover");
  QTest::newRow("About program") << 1 << Purple;
  QTest::newRow("Feedback") << 2 << Purple;
  QTest::newRow("Close") << 3 << Red;
}

void AboutTest::hoverColours()
{
  QFETCH(int, label);
  QFETCH(QColor, hover);
  QLabel* const labels[] = {Form2->Label1, Form2->Label2, Form2->Label3};
  QLabel* target = labels[label - 1];

  const QPointF inside(5, 5);
  QEnterEvent enter(inside, inside, target->mapToGlobal(inside));
  QCoreApplication::sendEvent(target, &enter);
  QCOMPARE(Background(target), hover);
  for (QLabel* other : labels)
    if (other != target)
      QCOMPARE(Background(other), Green);

  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(target, &leave);
  QCOMPARE(Background(target), Green);
}

void AboutTest::hoverFollowsThePointer()
{
  Form2->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form2));
  QTest::mouseMove(Form2->Label3);
  QTRY_COMPARE(Background(Form2->Label3), Red);
  QTest::mouseMove(Form2->Label1);
  QTRY_COMPARE(Background(Form2->Label1), Purple);
  QCOMPARE(Background(Form2->Label3), Green);
  QTest::mouseMove(Form2->Panel1, QPoint(5, 5));
  QTRY_COMPARE(Background(Form2->Label1), Green);
  Form2->hide();
}

void AboutTest::closingWhileHoveredRestoresGreen()
{
  WhileModal([] {
    QTest::mouseMove(Form2->Label3);
    QTest::mouseClick(Form2->Label3, Qt::LeftButton);
  });
  OpenAbout();
  QVERIFY(!Form2->isVisible());
  QCOMPARE(Background(Form2->Label3), Green);
}

void AboutTest::bannerAndSiteLinkRequestTheSameAddress()
{
  Form2->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form2));
  Form2->Label2Click();
  QTest::mouseClick(Form2->Image1, Qt::LeftButton, {}, QPoint(40, 40));
  QTest::mouseClick(Form2->Label15, Qt::LeftButton);
  const QUrl site(QString::fromUtf8(melvanta::WebSiteAddress));
  QCOMPARE(Catcher.Requests, (QList<QUrl>{site, site}));
  QCOMPARE(Form2->Image1->toolTip(), QStringLiteral("Goto ") + site.toString());
  QCOMPARE(Form2->Label15->text(), site.toString());
}

void AboutTest::mailLinkRequestsMailto()
{
  Form2->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form2));
  Form2->Label2Click();
  QTest::mouseClick(Form2->Label17, Qt::LeftButton);
  QCOMPARE(Catcher.Requests.size(), 1);
  QCOMPARE(Catcher.Requests[0].toString(),
           QStringLiteral("mailto:") + QString::fromUtf8(melvanta::SupportMailAddress));
  QCOMPARE(Form2->Label17->text(), QString::fromUtf8(melvanta::SupportMailAddress));

  // A press that is dragged off the link before release is no click.
  QTest::mousePress(Form2->Label17, Qt::LeftButton);
  QTest::mouseRelease(Form2->Label17, Qt::LeftButton, {}, QPoint(-20, -20));
  QCOMPARE(Catcher.Requests.size(), 1);
}

namespace {

// The dotted mark starts with a dot in the top left corner, in the text's
// colour; the label's own background is there otherwise.
bool ShowsMark(QWidget* label)
{
  return label->grab().toImage().pixelColor(0, 0) == label->palette().color(QPalette::WindowText);
}

} // namespace

// Opened from the keyboard: Tab walks the commands, the feedback panel's
// links among them once it shows, each with its mark; Enter and Space act
// as a click does.
void AboutTest::keyboardReachesCommandsAndLinks()
{
  QStringList walk;
  QStringList unmarked;
  auto press = [&](int key) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr ? focus : Form2, static_cast<Qt::Key>(key));
  };
  auto note = [&] {
    QWidget* focus = QApplication::focusWidget();
    const QString name = focus == Form2->Label1    ? QStringLiteral("About program")
                         : focus == Form2->Label2  ? QStringLiteral("Feedback")
                         : focus == Form2->Label3  ? QStringLiteral("Close")
                         : focus == Form2->Label15 ? QStringLiteral("site")
                         : focus == Form2->Label17 ? QStringLiteral("mail")
                                                   : QStringLiteral("other");
    walk << name;
    if (focus == nullptr || !ShowsMark(focus))
      unmarked << name;
  };
  WhileModal([&] {
    ActivateForm2();
    note();
    if (QApplication::focusWidget() != Form2->Label1)
      return; // the keys would go to the main window
    for (int i = 0; i < 3; ++i) {
      press(Qt::Key_Tab);
      note();
    }
    press(Qt::Key_Tab); // Feedback
    press(Qt::Key_Return);
    for (int i = 0; i < 2; ++i) {
      press(Qt::Key_Tab);
      note();
    }
    press(Qt::Key_Backtab); // the site
    if (QApplication::focusWidget() != nullptr)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    press(Qt::Key_Tab); // the mail
    press(Qt::Key_Space);
    press(Qt::Key_Tab);
    note();
    press(Qt::Key_Space); // Close
  });
  Form1->BitBtn3->setFocus(Qt::TabFocusReason);
  Form1->setAttribute(Qt::WA_KeyboardFocusChange);
  QTest::keyClick(Form1->BitBtn3, Qt::Key_Return);
  QCOMPARE(walk, QStringList({"About program", "Feedback", "Close", "About program", "site", "mail", "Close"}));
  QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(QStringLiteral(", "))));
  const QUrl site(QString::fromUtf8(melvanta::WebSiteAddress));
  QCOMPARE(Catcher.Requests, (QList<QUrl>{site, QUrl(QStringLiteral("mailto:") +
                                                      QString::fromUtf8(melvanta::SupportMailAddress))}));
  QVERIFY(!Form2->isVisible());
}

// A click on About opens the window as it always looked, the mark coming
// with the first Tab.
void AboutTest::openedByTheMouseShowsNoMark()
{
  bool markAtOnce = true;
  bool markAfterTab = false;
  WhileModal([&] {
    ActivateForm2();
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr)
      return;
    markAtOnce = ShowsMark(focus);
    QTest::keyClick(focus, Qt::Key_Tab);
    markAfterTab = ShowsMark(QApplication::focusWidget());
    Form2->Label3Click();
  });
  OpenAbout();
  QVERIFY(!markAtOnce);
  QVERIFY(markAfterTab);
}

void AboutTest::textsFitTheirPanels()
{
  // Under the fonts this machine really has, no text may be cut off by its
  // panel or run into the title before it.
  for (QFrame* panel : {Form2->Panel1, Form2->Panel2}) {
    const QList<QLabel*> labels = panel->findChildren<QLabel*>();
    QVERIFY(!labels.isEmpty());
    for (QLabel* label : labels) {
      const QString what = label->text();
      QVERIFY2(panel->rect().contains(label->geometry()), qPrintable(what));
      QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(what));
    }
  }
  const QPair<QLabel*, QLabel*> rows[] = {
      {Form2->Label4, Form2->Label5},   {Form2->Label6, Form2->Label7},
      {Form2->Label8, Form2->Label9},   {Form2->Label10, Form2->Label11},
      {Form2->Label12, Form2->Label13}, {Form2->Label14, Form2->Label15},
      {Form2->Label16, Form2->Label17},
  };
  for (const auto& [title, value] : rows)
    QVERIFY2(title->geometry().right() < value->geometry().left(), qPrintable(value->text()));
  QCOMPARE(Form2->Label5->text(), QStringLiteral("\"Melvanta\""));
  QCOMPARE(Form2->Label9->text(), QString::fromUtf8(melvanta::AuthorName));
}

void AboutTest::builtInBannerDecodes()
{
  const QImage banner = BannerImage();
  QCOMPARE(banner.size(), QSize(275, 106));

  // Flat areas of the artwork: the blue band left of the title, the green
  // rule under it and the cream strip. Column 20 crosses all three, so a
  // shifted row or a wrong row pitch shows, as do swapped channels.
  struct Probe {
    QPoint at;
    QColor colour;
  };
  const Probe probes[] = {
      {{5, 5}, QColor(0x00, 0x66, 0xCC)},     {{40, 70}, QColor(0x00, 0x66, 0xCC)},
      {{20, 79}, QColor(0x00, 0x66, 0xCC)},   {{20, 81}, QColor(0x2E, 0xA0, 0x43)},
      {{20, 85}, QColor(0xFF, 0xFB, 0xF0)},   {{200, 95}, QColor(0xFF, 0xFB, 0xF0)},
      {{270, 103}, QColor(0xFF, 0xFB, 0xF0)},
  };
  for (const Probe& probe : probes) {
    const QColor got = banner.pixelColor(probe.at);
    const bool close = qAbs(got.red() - probe.colour.red()) <= 12 &&
                       qAbs(got.green() - probe.colour.green()) <= 12 &&
                       qAbs(got.blue() - probe.colour.blue()) <= 12;
    QVERIFY2(close, qPrintable(QStringLiteral("(%1, %2) is %3, expected %4")
                                   .arg(probe.at.x())
                                   .arg(probe.at.y())
                                   .arg(got.name(), probe.colour.name())));
  }
}

void AboutTest::bannerIsShown()
{
  const QPixmap shown = Form2->Image1->pixmap();
  QCOMPARE(shown.size(), QSize(275, 106));
  QCOMPARE(Form2->Image1->geometry(), QRect(0, 0, 275, 106));
}

void AboutTest::damagedInputGivesNullImage_data()
{
  const QByteArray banner = BannerBytes();
  QVERIFY(!banner.isEmpty());
  const qsizetype sof = SegmentOffset(banner, 0xC0);
  const qsizetype sos = SegmentOffset(banner, 0xDA);
  QVERIFY(sof > 0 && sos > 0);

  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("empty") << QByteArray();
  QTest::newRow("text") << QByteArray("this is not a picture\n");
  {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(8, 8, QImage::Format_RGB32).save(&buffer, "PNG");
    QTest::newRow("png") << png;
  }
  QTest::newRow("only the start marker") << banner.left(2);
  QTest::newRow("ends before the scan") << banner.left(sos);
  QTest::newRow("ends in the scan header") << banner.left(sos + 6);
  QTest::newRow("ends halfway through the scan") << banner.left(sos + (banner.size() - sos) / 2);
  QTest::newRow("ends one row short") << banner.left(banner.size() - 120);
  {
    QByteArray zeroWidth = banner;
    zeroWidth[sof + 7] = 0;
    zeroWidth[sof + 8] = 0;
    QTest::newRow("frame of zero width") << zeroWidth;
  }
  {
    // A header claiming 65000 x 65000 pixels must be refused before anything
    // of that size is allocated.
    QByteArray huge = banner;
    huge[sof + 5] = huge[sof + 7] = char(0xFD);
    huge[sof + 6] = huge[sof + 8] = char(0xE8);
    QTest::newRow("huge frame") << huge;
  }
  {
    QByteArray lossless = banner;
    lossless[sof + 1] = char(0xC3);
    QTest::newRow("unsupported process") << lossless;
  }
  {
    QByteArray noTables = banner;
    noTables.remove(SegmentOffset(banner, 0xC4), sos - SegmentOffset(banner, 0xC4));
    QTest::newRow("Huffman tables missing") << noTables;
  }
  {
    // A marker in the middle of the entropy-coded data, where none belongs.
    QByteArray marker = banner;
    const qsizetype middle = sos + (banner.size() - sos) / 2;
    marker[middle] = char(0xFF);
    marker[middle + 1] = char(0xD5);
    QTest::newRow("stray marker in the scan") << marker;
  }
}

void AboutTest::damagedInputGivesNullImage()
{
  QFETCH(QByteArray, bytes);
  QVERIFY(DecodeJpeg(bytes).isNull());
}

void AboutTest::libjpegStaysQuiet()
{
  // Warnings and errors must not reach the terminal.
  QTemporaryFile capture;
  QVERIFY(capture.open());
  const QByteArray banner = BannerBytes();
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  QVERIFY(saved >= 0);
  dup2(capture.handle(), STDERR_FILENO);
  const bool truncatedNull = DecodeJpeg(banner.left(banner.size() / 2)).isNull();
  const bool textNull = DecodeJpeg(QByteArray("no picture")).isNull();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  QVERIFY(truncatedNull);
  QVERIFY(textNull);
  QVERIFY(capture.seek(0));
  QCOMPARE(capture.readAll(), QByteArray());
}

MELVANTA_UI_TEST_MAIN(AboutTest)
#include "about_test.moc"
