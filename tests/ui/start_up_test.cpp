#include "tests/support/ui_test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// An X display number that no server here answers to.
QString UnusedDisplay()
{
  // A socket or a lock alone is enough to pass a number over: with a socket for 97 and only a lock
  // for 98, the result is ":99". Nothing reserves the number, so it holds only until some server
  // takes it.
  for (int number = 97;; ++number) {
    if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
        !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
      return QStringLiteral(":%1").arg(number);
  }
}

} // namespace

// The program itself, started as a user starts it.
class StartUpTest : public QObject {
  Q_OBJECT

private:
  QTemporaryDir runtimeDir_;

  static QProcessEnvironment WithoutDisplay()
  {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The copy alone is changed, not the test's own environment. Qt may choose its platform by the
    // session type too, so that goes with the display names.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
      environment.remove(QString::fromLatin1(name));
    return environment;
  }

  // "NAME=value" pairs over an environment without a display.
  QProcessEnvironment Environment(const QStringList& settings) const
  {
    QProcessEnvironment environment = WithoutDisplay();
    // No compositor's socket can be found by accident.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir_.path());
    for (const QString& setting : settings) {
      // Split at the first '=', so a value may hold more of them: "DISPLAY=:97" splits at 7 into
      // "DISPLAY" and ":97". Each setting must have one.
      const qsizetype equals = setting.indexOf(QLatin1Char('='));
      environment.insert(setting.left(equals), setting.mid(equals + 1));
    }
    return environment;
  }

  // Started, still up after a while, then ended.
  static void ExpectItStaysUp(const QProcessEnvironment& environment)
  {
    // A failed check returns from this helper only, and its caller goes on. The destructor of
    // QProcess kills a child still running then.
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(MELVANTA_PROGRAM), {});
    QVERIFY(program.waitForStarted(10000));
    // Here a finished process is the failure, and its standard error becomes the message.
    QVERIFY2(!program.waitForFinished(1500), program.readAllStandardError().constData());
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
  }

private slots:
  // One clear line and status 1 instead of Qt's abort, however the display
  // fails: unset, or named but not there.
  void withoutAReachableDisplayItSaysSoAndEnds_data()
  {
    // Taken once, so that the settings and the expected reason name the same display.
    const QString none = UnusedDisplay();
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing set") << QStringList() << QStringList() << "no display";
    QTest::newRow("X display with no server") << QStringList{"DISPLAY=" + none} << QStringList()
                                              << "cannot connect to the X display " + none;
    QTest::newRow("X named by the environment") << QStringList{"DISPLAY=" + none, "QT_QPA_PLATFORM=xcb"}
                                                << QStringList() << "the X display " + none;
    // The environment's offscreen would start without a server, so if the option were ignored the
    // program would stay up and the wait for its end would fail.
    QTest::newRow("X named by -platform, over the environment")
        << QStringList{"DISPLAY=" + none, "QT_QPA_PLATFORM=offscreen"} << QStringList{"-platform", "xcb"}
        << "the X display " + none;
    QTest::newRow("display named by -display") << QStringList() << QStringList{"-display", none}
                                               << "the X display " + none;
    // Both displays are tried and missing, so the message must name both.
    QTest::newRow("Wayland session, then X") << QStringList{"WAYLAND_DISPLAY=gone", "DISPLAY=" + none}
                                             << QStringList()
                                             << "the Wayland display gone or the X display " + none;
  }

  void withoutAReachableDisplayItSaysSoAndEnds()
  {
    QFETCH(QStringList, settings);
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    QProcess program;
    program.setProcessEnvironment(Environment(settings));
    program.start(QStringLiteral(MELVANTA_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(10000));
    // A normal exit: no abort, no core.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QByteArray error = program.readAllStandardError();
    // One newline, and that at the end: a single whole line, with no messages of Qt's around it.
    QCOMPARE(error.count('\n'), 1);
    QVERIFY(error.endsWith('\n'));
    QVERIFY2(error.startsWith("melvanta: "), error.constData());
    QVERIFY2(error.contains(reason.toLocal8Bit()), error.constData());
    QVERIFY(error.contains("xvfb-run"));
    QVERIFY(error.contains("melvanta-list"));
    QVERIFY(program.readAllStandardOutput().isEmpty());
  }

  // Help and version: a short text on standard output and status 0, with
  // no display and no window; other arguments around them change nothing.
  void helpAndVersionNeedNoWindow_data()
  {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("--help") << QStringList{"--help"} << "Usage: melvanta [--report | --help | --version]";
    QTest::newRow("--version") << QStringList{"--version"} << "melvanta (Melvanta) " MELVANTA_VERSION;
    QTest::newRow("--version among others") << QStringList{"folder", "--version", "--help"}
                                            << "melvanta (Melvanta) " MELVANTA_VERSION;
  }

  void helpAndVersionNeedNoWindow()
  {
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);
    QProcess program;
    program.setProcessEnvironment(Environment({}));
    program.start(QStringLiteral(MELVANTA_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Even a warning from Qt about the missing display would fail this.
    QCOMPARE(program.readAllStandardError(), QByteArray());
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    QCOMPARE(out.section(QLatin1Char('\n'), 0, 0), firstLine);
    QVERIFY(out.endsWith(QLatin1Char('\n')));
    QVERIFY(out.count(QLatin1Char('\n')) <= 12);
  }

  // Lost on the way out, the text is an error.
  void helpToAFullDeviceFails()
  {
    QProcess program;
    program.setProcessEnvironment(Environment({}));
    // This device opens normally but refuses every write for lack of space, so the program has to
    // notice a failed write or flush to pass.
    program.setStandardOutputFile(QStringLiteral("/dev/full"));
    program.start(QStringLiteral(MELVANTA_PROGRAM), {QStringLiteral("--help")});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 1);
    QVERIFY(program.readAllStandardError().startsWith("melvanta: write error"));
  }

  // A platform that needs no server is Qt's business, whatever DISPLAY says.
  void offscreenNeedsNoDisplay_data()
  {
    QTest::addColumn<QStringList>("settings");
    QTest::newRow("nothing else set") << QStringList{"QT_QPA_PLATFORM=offscreen"};
    QTest::newRow("beside an X display with no server")
        << QStringList{"QT_QPA_PLATFORM=offscreen", "DISPLAY=" + UnusedDisplay()};
  }

  void offscreenNeedsNoDisplay()
  {
    QFETCH(QStringList, settings);
    ExpectItStaysUp(Environment(settings));
  }

  // The check lets a display that is there through.
  void withAnXServerItRunsUntilClosed()
  {
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (server.isEmpty())
      QSKIP("no Xvfb");
    QProcess xvfb;
    // With -displayfd the server picks a free display number itself and writes it to descriptor 1,
    // so no number has to be guessed.
    xvfb.start(server, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("800x600x24")});
    QVERIFY(xvfb.waitForStarted(10000));
    // The server reports its number once it is ready for clients. Waiting for a whole line keeps
    // the number from being read in part: "98" and a newline become ":98".
    QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), 10000);
    const QString display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine().trimmed());
    ExpectItStaysUp(Environment({"DISPLAY=" + display}));
    xvfb.terminate();
    QVERIFY(xvfb.waitForFinished(10000));
  }
};

MELVANTA_UI_TEST_MAIN(StartUpTest)
#include "start_up_test.moc"
