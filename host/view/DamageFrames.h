// Damage redraw as a view's frames meet it: the hooks the engine calls
// around each frame of a view that keeps a damage record (beginning the
// record as damageRedrawOn decides, sending it and handing it to the
// screen, forgetting the picture). The record itself is draw/DamageRedraw.h.
// Depends on the toolkit's contexts and the drawing layer; no X11.
#pragma once

#include "draw/DamageRedraw.h"
#include "host/view/RedrawChoice.h"
#include "host/view/Toolkit.h"

// A view's damage redraw: its record and what it was chosen from.
struct DamageFrames {
    DamageRedraw record;
    bool fullRedraw = false;
    bool softwareRenderer = false;
    Presenting presentedBy = Presenting::asDrawn;  // at the last frame
};

// With the view's context current: reads the renderer, takes --full-redraw
// and decides, for the context's way of presenting. The frames decide
// again only when that way changes.
void chooseDamageRedraw(DamageFrames& frames, bool fullRedraw, Presenting presenting);

// The engine's frame of a view: beginDamageFrame, the view's drawRect and
// whatever the engine draws over it (the frame-rate overlay), then
// presentFrame. A view without a damage record (null) draws straight to
// GL, and presentFrame only hands its frame to the screen.
void beginDamageFrame(DamageFrames* frames, OpenGLContext* context);
// Sends what was recorded (the whole frame or only the damage, whichever
// costs less) and hands it to the screen: the damage boxes alone where the
// context presents boxes and the frame was compared with the last one
// (sent whole or not, only those boxes differ), the whole frame otherwise.
void presentFrame(DamageFrames* frames, OpenGLContext* context);
// The window no longer shows what the view last drew (an expose, shown
// again): the next frame goes whole.
void forgetDamagePicture(DamageFrames* frames);
