// The shell records are header-only codecs; this unit keeps the header
// compiling on its own.
#include "boundary/shell.hpp"
