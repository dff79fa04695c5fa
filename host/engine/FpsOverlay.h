// The -fps overlay: frames per second over the last second, drawn in the
// lower left corner after the frame step, on the plane it left set up.
// Depends on GL and the drawing layer's text.
#pragma once

class FpsOverlay {
public:
    // Counts a frame that ended at `now` (seconds, monotonic).
    void frameDrawn(double now);
    void draw() const;

private:
    double windowStart_ = -1;
    int framesInWindow_ = 0;
    double fps_ = 0;
};
