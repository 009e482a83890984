#include "tests/support/ui_test_support.h"

#include "ui/ft_about.h"
#include "ui/placement.h"

#include <QDialog>
#include <QScreen>

#include <cstdlib>

using namespace melvanta::test;

// On a 1024 x 768 screen at a scale factor of 2, whose area is 512 x 384:
// the windows' own positions would put them partly off it.
class PlacementTest : public QObject {
  Q_OBJECT

private:
  static QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

private slots:
  void initTestCase() { QCOMPARE(Area(), QRect(0, 0, 512, 384)); }

  void KeepOnScreen_data()
  {
    QTest::addColumn<QRect>("given");
    QTest::addColumn<QPoint>("placed");
    QTest::newRow("fits: stays") << QRect(10, 20, 100, 100) << QPoint(10, 20);
    QTest::newRow("fits exactly at the corner") << QRect(412, 284, 100, 100) << QPoint(412, 284);
    QTest::newRow("past the right edge") << QRect(450, 20, 100, 100) << QPoint(412, 20);
    QTest::newRow("past the bottom edge") << QRect(10, 300, 100, 100) << QPoint(10, 284);
    QTest::newRow("past both") << QRect(500, 380, 100, 100) << QPoint(412, 284);
    QTest::newRow("above and left of the area") << QRect(-30, -5, 100, 100) << QPoint(0, 0);
    QTest::newRow("wider than the area: left edge on it") << QRect(100, 20, 600, 100) << QPoint(0, 20);
  }

  void KeepOnScreen()
  {
    QFETCH(QRect, given);
    QFETCH(QPoint, placed);
    // Frameless, so that the window is its given rectangle; the windows
    // below have frames.
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setFixedSize(given.size());
    window.move(given.topLeft());
    ::KeepOnScreen(window);
    QCOMPARE(window.pos(), placed);
  }

  // Both windows open whole on the screen, moved no further than needed,
  // the frame included.
  void windowsOpenWholeOnASmallScreen()
  {
    TestForm form;
    ShowForms(form);
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect frame = form.frameGeometry();
    QVERIFY2(Area().contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y())
                                                    .arg(frame.width()).arg(frame.height())));
    QCOMPARE(frame.right(), Area().right());
    // From top to bottom it fits: not moved that way, so at the height where
    // a plain window of its size and position opens.
    QWidget plain;
    plain.setFixedSize(447, 210);
    plain.move(204, 120);
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    QCOMPARE(frame.top(), plain.frameGeometry().top());
    QCOMPARE(form.size(), QSize(447, 210));

    QRect about;
    ModalAnswerer modals;
    modals.Expect<QDialog>([&](QDialog* dialog) {
      about = dialog->frameGeometry();
      dialog->reject();
    });
    QTest::mouseClick(form.BitBtn3, Qt::LeftButton);
    QCOMPARE(modals.Pending(), std::size_t{0});
    QVERIFY(Area().contains(about));
    QCOMPARE(about.right(), Area().right());
    QCOMPARE(about.bottom(), Area().bottom());
    Form2 = nullptr;
  }
};

int main(int argc, char** argv)
{
  ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" MELVANTA_SMALL_SCREEN, 1);
  KeepNoSettings();
  QApplication app(argc, argv);
  SetUpApplication(app);
  PlacementTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "placement_test.moc"
