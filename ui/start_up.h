#pragma once

class QApplication;
class TForm1;

/// Before the application object: Qt's own dialogs keep no history or last
/// folder between starts, as the program keeps nothing.
void KeepNoSettings();

/// After the application object: the hint timing, a proportional font for
/// the dialogs, the program's icon and its desktop entry name.
void SetUpApplication(QApplication& app);

/// The windows in start-up order: `form1` becomes Form1 and is shown, and
/// Form2 is created hidden, owned by it and destroyed with it.
void ShowForms(TForm1& form1);
