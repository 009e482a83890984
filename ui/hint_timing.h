#pragma once

class QApplication;

/// How long a hint waits before it shows and how long it stays.
inline constexpr int HintPause = 1;
inline constexpr int HintHidePause = 10000;

/// Sets the application's hint timing for every window: a hint shows
/// HintPause ms after the pointer comes to rest on a control and stays
/// HintHidePause ms. Replaces the application's style with a proxy of it.
void InstallHintTiming(QApplication& app);
