#pragma once

#include <QDialog>

class QFrame;
class QLabel;

/// The About window: program information and feedback links on two panels
/// at the same place, switched by three command labels. Created hidden at
/// start-up and shown modally by the main window's About button.
class TForm2 : public QDialog {
  Q_OBJECT

public:
  explicit TForm2(QWidget* parent = nullptr);

  /// Shown whole on its screen (see KeepOnScreen).
  void setVisible(bool visible) override;

  // Handlers. The command labels and links are clickable labels whose
  // signals are connected to these.
  void Label1Click();
  void Label2Click();
  void Label3Click();
  void Label1MouseEnter();
  void Label2MouseEnter();
  void Label3MouseEnter();
  void Label1MouseLeave();
  void Label2MouseLeave();
  void Label3MouseLeave();
  void Image1Click();
  void Label15Click();
  void Label17Click();

  QLabel* Image1 = nullptr;
  QFrame* Panel1 = nullptr; // program information
  QFrame* Panel2 = nullptr; // feedback links, above Panel1
  QLabel* Label1 = nullptr; // "About program"
  QLabel* Label2 = nullptr; // "Feedback"
  QLabel* Label3 = nullptr; // "Close"

  // Panel1: titles and values, in pairs.
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* Label9 = nullptr;
  QLabel* Label10 = nullptr;
  QLabel* Label11 = nullptr;
  QLabel* Label12 = nullptr;
  QLabel* Label13 = nullptr;

  // Panel2: titles and links.
  QLabel* Label14 = nullptr;
  QLabel* Label15 = nullptr; // the web site
  QLabel* Label16 = nullptr;
  QLabel* Label17 = nullptr; // the support mail

protected:
  void hideEvent(QHideEvent* event) override;

private:
  void CreatePanel1();
  void CreatePanel2();
};

/// Created hidden at start-up, after the main window; lives until the end.
extern TForm2* Form2;
