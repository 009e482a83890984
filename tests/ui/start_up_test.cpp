#include "tests/ui/ui_test_support.h"

#include <QProcess>

// The program itself, started as a user starts it.
class StartUpTest : public QObject {
  Q_OBJECT

private:
  static QProcessEnvironment WithoutDisplay()
  {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      environment.remove(QString::fromLatin1(name));
    return environment;
  }

private slots:
  // One clear line instead of Qt's abort.
  void withoutADisplayItSaysSoAndEnds()
  {
    QProcess program;
    program.setProcessEnvironment(WithoutDisplay());
    program.start(QStringLiteral(MELVANTA_PROGRAM), {});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QByteArray error = program.readAllStandardError();
    QCOMPARE(error.count('\n'), 1);
    QVERIFY(error.endsWith('\n'));
    QVERIFY(error.contains("xvfb-run"));
    QVERIFY(error.contains("melvanta-list"));
    QVERIFY(program.readAllStandardOutput().isEmpty());
  }

  void withADisplayItRunsUntilClosed()
  {
    QProcess program;
    QProcessEnvironment environment = WithoutDisplay();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(MELVANTA_PROGRAM), {});
    QVERIFY(program.waitForStarted(10000));
    QVERIFY(!program.waitForFinished(1500));
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
  }
};

MELVANTA_UI_TEST_MAIN(StartUpTest)
#include "start_up_test.moc"
