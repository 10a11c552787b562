// The five rate readouts the media loop writes: frames captured, sent and
// received each second, and throughput out and in; and how a rate reads.
#pragma once

#include <QString>

namespace zorbi {

enum class RateReadout { FpsCap, FpsOut, FpsIn, ThOut, ThIn };

// A rate as its readout shows it, in the user's locale and never with an
// exponent: a whole number in digits (12, 800000), anything else with one
// decimal place (1.5, 0.3).
QString rateCaption(double value);

}  // namespace zorbi
