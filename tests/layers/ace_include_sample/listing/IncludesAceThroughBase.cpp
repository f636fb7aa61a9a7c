// Sample for the include check: nor through a header of a layer below.
#include "base/WrapsAce.h"
