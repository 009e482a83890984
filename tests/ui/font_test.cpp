#include "tests/support/ui_test_support.h"

#include "ui/count_label.h"
#include "ui/ft_about.h"

#include <QFontInfo>
#include <QLabel>
#include <QtTest>

// Run with a fontconfig set-up that knows only fonts-liberation2 and none of
// the system's aliases, as a minimal system has: fontconfig's own answer to
// "MS Sans Serif" there is Liberation Mono.
class FontTest : public QObject {
  Q_OBJECT

private slots:
  void windowTextsAreInAProportionalSans()
  {
    TForm1 form;
    ShowForms(form);
    const QList<QWidget*> texts = {&form, form.Label1, form.Label5, Form2, Form2->Label5, Form2->Label13};
    for (QWidget* widget : texts) {
      const QFontInfo font(widget->font());
      QVERIFY2(!font.fixedPitch(), qPrintable(widget->objectName() + QStringLiteral(": ") + font.family()));
      QCOMPARE(font.family(), QStringLiteral("Liberation Sans"));
      QCOMPARE(font.pixelSize(), 11);
    }
    // The dialogs and message boxes too.
    QVERIFY(!QFontInfo(QApplication::font()).fixedPitch());
    delete Form2;
    Form2 = nullptr;
  }
};

MELVANTA_UI_TEST_MAIN(FontTest)
#include "font_test.moc"
