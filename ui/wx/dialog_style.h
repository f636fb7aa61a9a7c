// The frame of both dialogs: a title bar with a system menu, not resizable.
// wxCLOSE_BOX is spelt out because GTK, unlike Windows, does not derive the
// close box from the system menu.
#pragma once

#include <wx/toplevel.h>

constexpr long kDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
