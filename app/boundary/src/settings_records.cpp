// The settings records are header-only codecs; this unit keeps the header
// compiling on its own.
#include "boundary/settings_records.hpp"
