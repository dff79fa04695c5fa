// The one decision whether a view redraws only what changed (damage
// redraw, draw/DamageRedraw.h), asked by the view at every frame and, before
// the GL driver is loaded, by the X11 side for what depends on it then (the
// rasteriser threads, the back buffer to ask for). Inline, so rules that
// link no GL can ask it too. Depends on the toolkit's Presenting only.
#pragma once

#include "host/view/Toolkit.h"

// Everything the decision looks at.
struct RedrawChoice {
    bool fullRedraw = false;        // --full-redraw: every frame whole, everywhere
    bool softwareRenderer = false;  // GL draws on the CPU (isSoftwareRenderer)
    Presenting presenting = Presenting::asDrawn;  // how the window's frames reach the screen
};

// Where GL draws in software, unless asked not to, and only on a window
// whose picture outlives the frame: one drawn as it is shown (a single
// buffer), or a back buffer presented box by box. A window that swaps
// whole frames in keeps nothing to draw over, so it stays off there.
inline bool damageRedrawOn(const RedrawChoice& choice) {
    if (choice.fullRedraw || !choice.softwareRenderer) return false;
    return choice.presenting == Presenting::asDrawn || choice.presenting == Presenting::boxes;
}

// The decision before the GL driver is loaded: llvmpipe, the driver the
// saver runs on where this matters, presents its boxes.
inline bool damageRedrawExpected(bool fullRedraw) {
    return damageRedrawOn({.fullRedraw = fullRedraw, .softwareRenderer = true, .presenting = Presenting::boxes});
}
