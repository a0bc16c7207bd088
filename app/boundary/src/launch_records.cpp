// The launch records are header-only codecs; this unit keeps the header
// compiling on its own.
#include "boundary/launch_records.hpp"
