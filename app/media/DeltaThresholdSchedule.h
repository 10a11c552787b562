// The change threshold of each delta frame: it alternates between 3 and 2,
// keeps its value on every tenth delta frame and drops to 1 on every
// fifteenth, so small changes left behind by the coarser thresholds are
// caught up now and then. Key frames do not count.
#pragma once

#include <QtGlobal>

namespace zorbi {

class DeltaThresholdSchedule {
public:
    // The threshold for the next delta frame, given the one used last.
    qint16 next(qint16 threshold)
    {
        ++alternation_;
        ++key_;
        if (alternation_ < 10)
            threshold = threshold == 3 ? 2 : 3;
        if (alternation_ == 10)
            alternation_ = 0;
        if (key_ == 15) {
            threshold = 1;
            key_ = 0;
        }
        return threshold;
    }

private:
    qint32 alternation_ = 0;
    qint32 key_ = 0;
};

}  // namespace zorbi
