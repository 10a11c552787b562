// The five rate readouts the media loop writes: frames captured, sent and
// received each second, and throughput out and in.
#pragma once

namespace zorbi {

enum class RateReadout { FpsCap, FpsOut, FpsIn, ThOut, ThIn };

}  // namespace zorbi
