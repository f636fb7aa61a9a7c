// Sample for the include check: the network layer may not see the dialogs.
#include "ui/confirm_server_certificate.h"
