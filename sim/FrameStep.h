// The frame step: draws the whole world on the current GL context and
// advances it by one step. `hitCount` is the calling view's frame counter.
#pragma once

void frameStep(int& hitCount);
