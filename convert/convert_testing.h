// For tests and benchmarks only: choosing the decoders' processor path.
#pragma once

#include "convert/convert.h"

// Takes the given path, or the best there is when it lies above that; returns
// the path now in effect. A decode already running keeps the path it started
// with.
DecodePath ForceDecodePath(DecodePath wanted);
