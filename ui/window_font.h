#pragma once

#include <QFont>

/// The windows' own font, "MS Sans Serif", at `pixels`: where the system
/// lacks it, a proportional sans-serif of like metrics chosen here
/// (Liberation Sans, then DejaVu Sans, then the system's sans-serif), never
/// left to fontconfig's nearest match, which can be a fixed-pitch font.
QFont WindowFont(int pixels);

/// The application's font (the dialogs' and message boxes') keeps the
/// system's choice unless that is fixed-pitch; it then takes the windows'
/// family at its own size.
void KeepApplicationFontProportional();
