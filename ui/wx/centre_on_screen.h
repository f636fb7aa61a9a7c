#pragma once

#include <wx/toplevel.h>

// Centres the window on the screen now and again once it is shown. GTK 3 on
// X11 maps a new window without a usable initial position, and window
// managers such as openbox then place it themselves (top left); a move made
// after mapping is a request they honour.
void centreOnScreen(wxTopLevelWindow& window);
