#pragma once

#include <QDialog>

class QWidget;

/// The About window: program information and feedback links on two panels,
/// switched by three command labels.
class TForm2 : public QDialog {
  Q_OBJECT

public:
  explicit TForm2(QWidget* parent = nullptr);

  QWidget* Panel1 = nullptr;
  QWidget* Panel2 = nullptr;
};

/// Created hidden at start-up, after the main window; lives until the end.
extern TForm2* Form2;
