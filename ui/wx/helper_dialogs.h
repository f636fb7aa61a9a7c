// The two dialogs as the helper runs them for one request. Both bracket the
// dialog with the dialog host's parent window and block until it ends.
#pragma once

#include "ui/dialog_protocol.h"

class WxApplicationWrapper;

// Accept, AlwaysTrust or Disconnect.
dialog::Answer runCertificateDialog(WxApplicationWrapper& host, const dialog::CertificateRequest& request);
// Close or Cancel, with the edited list.
dialog::Answer runConnectionsDialog(WxApplicationWrapper& host, const dialog::ConnectionsRequest& request);
