// For tests only: the switches the atomic file writer offers them.
#pragma once

#include "output/atomic_file.h"

// Every file takes the named way (a hidden temporary name, then a link or
// rename), as on systems without O_TMPFILE.
void UseNamedTemporaryFiles(bool named);
