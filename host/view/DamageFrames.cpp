// The engine's frame hooks for a view's damage record. Depends on GL (the renderer's name), the damage record and
// the toolkit's contexts.
#include "host/view/DamageFrames.h"

#include <GL/gl.h>

#include "host/view/NoX11.h"

namespace {

// The one decision, from what it looks at as it stands.
void decide(DamageFrames& frames, Presenting presenting) {
    frames.presentedBy = presenting;
    frames.record.enabled = damageRedrawOn(
        {.fullRedraw = frames.fullRedraw, .softwareRenderer = frames.softwareRenderer, .presenting = presenting});
}

}  // namespace

void chooseDamageRedraw(DamageFrames& frames, bool fullRedraw, Presenting presenting) {
    frames.fullRedraw = fullRedraw;
    frames.softwareRenderer = isSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    decide(frames, presenting);
}

void beginDamageFrame(DamageFrames* frames, OpenGLContext* context) {
    if (frames == nullptr || context == nullptr) return;
    // Decided again only when the window's way of presenting changes (its
    // back buffer did not keep a frame): the new way shows a picture the
    // record did not send.
    const Presenting presenting = context->presenting();
    if (presenting != frames->presentedBy) {
        forgetPicture(frames->record);
        decide(*frames, presenting);
    }
    beginFrameRecord(frames->record, context);
}

void presentFrame(DamageFrames* frames, OpenGLContext* context) {
    if (context == nullptr) return;
    if (frames == nullptr) {
        context->flushBuffer();
        return;
    }
    const bool recorded = frames->record.recording;
    endFrameRecord(frames->record);
    if (recorded && frames->record.damageKnown && context->presenting() == Presenting::boxes) {
        context->flushBoxes(frames->record.lastDamage);
    } else {
        context->flushBuffer();
    }
}

void forgetDamagePicture(DamageFrames* frames) {
    if (frames != nullptr) forgetPicture(frames->record);
}
