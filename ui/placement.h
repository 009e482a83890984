#pragma once

class QWidget;

/// Moves a top-level window whose frame would reach past the available area
/// of its screen (a small screen, a large scale factor) just enough to be
/// whole on it; where it cannot be whole, its top left corner stays on the
/// area. A window that fits keeps its position. Not every window manager
/// lets a fixed-size window be dragged back, so it is placed before showing.
void KeepOnScreen(QWidget& window);
