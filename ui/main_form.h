#pragma once

#include "list/list_host.h"
#include "ui/bitmap_button.h"

#include <QWidget>

#include <string>

class CountLabel;
class DirectoryListBox;
class DriveComboBox;
class FlatGroupBox;
class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QRadioButton;
class Shape;

/// The main window: the folder choice, the format settings, the buttons that
/// start and stop a run, the count of listed files. It is the run's host: a
/// run executes inside BitBtn4Click and handles pending window events
/// between files, so every other handler can run in the middle of it.
class TForm1 : public QWidget, public melvanta::ListHost {
  Q_OBJECT

public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  /// Shown whole on its screen (see KeepOnScreen).
  void setVisible(bool visible) override;

  // Handlers, each connected through the error guard.
  void FormCreate();
  void RadioButton1Click();
  void RadioButton2Click();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void BitBtn4Click();

  // What a run asks of the window.
  void ProcessMessages() override;
  bool SubfoldersChecked() override;
  std::string SeparatorText() override;
  void ShowCount(std::string_view caption) override;

  // Controls, in creation order.
  Shape* Shape1 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Image1 = nullptr; // ready
  QLabel* Image2 = nullptr; // busy
  DriveComboBox* DriveComboBox1 = nullptr;
  DirectoryListBox* DirectoryListBox1 = nullptr;
  FlatGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label4 = nullptr;
  CountLabel* Label5 = nullptr; // the count
  QLineEdit* Edit1 = nullptr; // the separator
  QRadioButton* RadioButton1 = nullptr; // text
  QRadioButton* RadioButton2 = nullptr; // HTML
  BitmapButton* BitBtn4 = nullptr; // Create
  QCheckBox* Box1 = nullptr; // subfolders
  BitmapButton* BitBtn1 = nullptr; // Help
  BitmapButton* BitBtn2 = nullptr; // Stop
  BitmapButton* BitBtn3 = nullptr; // About
  QFileDialog* SaveDialog1 = nullptr;

private:
  // Building the window (main_form.cpp).
  void CreateControls();
  void CreateGroupControls();
  void CreateSideControls();
  void SetTabOrder();
  void ConnectHandlers();

  // Running it (main_form_handlers.cpp).
  /// Replaces SaveDialog1 with a new one of the same settings.
  void RenewSaveDialog();
  /// Shows the save dialog; false when it is cancelled.
  bool ExecuteSaveDialog();
  void ShowReady();

  /// The name chosen last, offered again by the next dialog.
  QString saveDialogFileName_;

protected:
  void paintEvent(QPaintEvent* event) override;
};

/// The main window, created first at start-up.
extern TForm1* Form1;

/// The help box's text: six lines, each but the last ended by a carriage
/// return.
extern const char* const HelpText;
