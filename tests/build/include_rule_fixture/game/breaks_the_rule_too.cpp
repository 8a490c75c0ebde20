// The game including a test's helper (for the check's own test).
#include "tests/support/temp_dir.h"
