#pragma once

class QApplication;

/// Before the application object: Qt's own dialogs keep no history or last
/// folder between starts, as the program keeps nothing.
void KeepNoSettings();

/// After the application object: the hint timing, the program's icon and
/// its desktop entry name.
void SetUpApplication(QApplication& app);
