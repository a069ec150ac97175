// For tests and benchmarks only: choosing the decoders' processor path, and
// the piece-by-piece decoders the extraction feeds.
#pragma once

#include "convert/convert.h"
#include "convert/piece_decode.h"

// Takes the given path, or the best there is when it lies above that; returns
// the path now in effect. A decode already running keeps the path it started
// with.
DecodePath ForceDecodePath(DecodePath wanted);
