// Ticking a media loop in real time, as tmrMain does, for tests.
#pragma once

#include "media/MediaLoop.h"

#include <QElapsedTimer>
#include <QTest>

namespace zorbi {

// Ticks every 10 ms until `done` holds; false when `limitMs` pass first.
template <typename Done>
bool tickLoopUntil(MediaLoop& loop, Done done, int limitMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > limitMs)
            return false;
        loop.tick();
        QTest::qWait(10);
    }
    return true;
}

}  // namespace zorbi
