#include "ui/wx/centre_on_screen.h"

#include <wx/display.h>
#include <wx/time.h>

#include <memory>

namespace {

void recentre(wxTopLevelWindow& window) {
  int index = wxDisplay::GetFromWindow(&window);
  const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
  const wxSize size = window.GetSize();
  const wxPoint target(area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2);
  if (window.GetPosition() == target) return;
  // The toolkit skips a move to where it believes the window already is.
  window.Move(target.x + 1, target.y);
  window.Move(target);
}

// How long after the show a move counts as the window manager's placement
// rather than the user's, and how often it is answered at most.
constexpr long kSettleMillis = 2000;
constexpr int kMaxRecentres = 10;

struct Settling {
  wxLongLong until = 0;
  int recentres = 0;
};

}  // namespace

void centreOnScreen(wxTopLevelWindow& window) {
  window.Centre(wxBOTH);
  auto settling = std::make_shared<Settling>();
  window.Bind(wxEVT_SHOW, [&window, settling](wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown()) return;
    settling->until = wxGetLocalTimeMillis() + kSettleMillis;
    settling->recentres = 0;
    window.CallAfter([&window] { recentre(window); });
  });
  // The window manager places a window when it maps it, which may come after
  // the show and put it in a corner: that move is answered by centring again.
  window.Bind(wxEVT_MOVE, [&window, settling](wxMoveEvent& event) {
    event.Skip();
    if (wxGetLocalTimeMillis() >= settling->until || settling->recentres >= kMaxRecentres) return;
    ++settling->recentres;
    window.CallAfter([&window] { recentre(window); });
  });
}
