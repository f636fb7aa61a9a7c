/*
 * Defines the toolkit's factory for ConnectionTestApp and wxGetApp(), without main().
 */
#include "ui/wx/ConnectionTestApp.h"

wxIMPLEMENT_APP_NO_MAIN(ConnectionTestApp);
