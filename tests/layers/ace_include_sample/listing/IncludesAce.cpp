// Sample for the include check: a listing parser may not see ACE.
#include "ace/Time_Value.h"
