#include "ui/wx/centreOnScreen.h"

void centreOnScreen(wxTopLevelWindow& window) {
  window.Centre(wxBOTH);
  window.Bind(wxEVT_SHOW, [&window](wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown()) return;
    window.CallAfter([&window] {
      // The toolkit skips a move to where it believes the window already is.
      wxPoint centred = window.GetPosition();
      window.Move(centred.x + 1, centred.y);
      window.Move(centred);
    });
  });
}
