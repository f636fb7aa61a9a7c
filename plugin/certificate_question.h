// The certificate question the plugin's sessions ask, with the user's
// decisions kept in memory and "Always trust" in the trust file beside the
// user's connections file.
#pragma once

#include <string>

#include "base/ServerCertificateCheck.h"

// The trust file's path in the user's connections directory; "" when there
// is none (Windows without USERPROFILE).
std::string trustedCertificatesPath();

// A new check with decisions of its own: one per dispatcher, so "Accept"
// holds as long as the plugin is loaded.
ServerCertificateCheck userCertificateQuestion();
