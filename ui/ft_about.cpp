#include "ui/ft_about.h"

#include <QFrame>

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Information"));
  Panel1 = new QFrame(this);
  Panel2 = new QFrame(this);
}
