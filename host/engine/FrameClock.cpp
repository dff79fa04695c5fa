// Frame slots and ticks for the engine loop. Depends on nothing.
#include "host/engine/FrameClock.h"

#include <algorithm>

#include "host/view/NoX11.h"

FrameClock::FrameClock(double refreshHz, std::optional<long> delayMicros)
    : periodSeconds_(delayMicros ? static_cast<double>(*delayMicros) / 1e6
                                 : 1.0 / (refreshHz > 1.0 && refreshHz < 1000.0 ? refreshHz : 60.0)),
      byDelay_(delayMicros.has_value()) {}

void FrameClock::frameDrawn(double startedAt, double endedAt) {
    if (byDelay_) {
        nextFrameAt_ = endedAt + periodSeconds_;
    } else {
        // The next refresh slot; a frame that overran its slot lets the next
        // one start at once rather than queueing a backlog.
        nextFrameAt_ = std::max(startedAt + periodSeconds_, endedAt);
    }
}

double FrameClock::wakeAt(bool redrawWaiting) const {
    if (redrawWaiting) return nextFrameAt_;
    return std::max(nextTickAt_, 0.0);
}
