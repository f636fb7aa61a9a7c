// The toolkit's application object. The toolkit's own entry point never runs
// (the dialog host starts the toolkit itself), so OnInit is never called.
#pragma once

#include <wx/app.h>

class ConnectionTestApp : public wxApp {
 public:
  bool OnInit() override { return false; }
};

wxDECLARE_APP(ConnectionTestApp);
