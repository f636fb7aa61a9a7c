// Sample for the include check: base/ itself may include ACE.
#pragma once
#include <ace/OS_NS_unistd.h>
