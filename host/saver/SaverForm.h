// A form of the saver: one way of showing it on a platform (an X display,
// a Wayland compositor). The run (host/saver/SaverRun.h) asks a form for
// what only its platform can give, in this order: connect, the size and
// rate to draw at, GL, the engine's host, the text's fonts, the frames
// shown, the screenshot's frames, teardown. No window system here: each
// form's folder holds its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/engine/Engine.h"
#include "host/process/Ending.h"
#include "host/saver/SaverResult.h"

// What the saver will draw, known before the GL driver loads: the thread
// rule (host/saver/RasteriserThreads.h) is measured on it.
struct DrawingPlan {
    int width = 0;
    int height = 0;
    double refreshHz = 0;  // 0: unknown
};

// How the frames are paced, once the host has its windows.
struct Pacing {
    double refreshHz = 0;            // the display's, as the platform said it; 0 unknown
    bool byCompositor = false;       // frames drawn when the compositor asks
    bool sightUnknown = false;       // it asks for frames of covered windows too
};

// One frame of the screenshot: where it lies on the image, and its size.
struct PlacedFrame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::size_t source = 0;  // the form's own index, for readScreenshotFrame
};

class SaverForm {
public:
    enum class Connection {
        made,
        failed,   // the display or compositor is there and failed, or is missing: a fault
        notHere,  // this platform cannot show the saver here: the next form is tried
    };
    enum class Text {
        ready,
        failed,          // the fonts did not start: error says why
        connectionLost,  // the display went: error is the whole line
    };

    virtual ~SaverForm() = default;

    // The display or compositor, and what the form holds of it.
    virtual Connection connect(std::string* error) = 0;
    // The size it will draw at and the refresh; nothing when no output is
    // known yet.
    virtual std::optional<DrawingPlan> plan() = 0;
    // Loads the GL driver, makes the saver's own window where the form makes
    // one, and starts the text's fonts beside what follows.
    virtual bool loadGl(std::string* error) = 0;
    // The host the engine runs on, its windows made; null with `error`.
    virtual EngineHost* startHost(std::string* error) = 0;
    virtual Pacing pacing() const = 0;
    // Why the view in `window` could not be made, in the saver's words.
    virtual std::string viewFailure(ViewWindow* window) = 0;
    // Once the views stand: the text's fonts have come up.
    virtual Text textReady(std::string* error) = 0;
    // From process start to the first frame on screen; -1 none yet.
    virtual double firstFrameSeconds() const = 0;
    // The loop has ended: what the platform knows of why (a compositor
    // gone) goes into the result.
    virtual void loopEnded(SaverResult& result) { (void)result; }

    // The screenshot's frames, where each lies: the image is as large as
    // they reach from (0, 0). A non-empty answer is the notice that says
    // there is nothing to take (and `placed` is not read).
    virtual std::string placeScreenshot(Engine& engine, long frames, std::vector<PlacedFrame>* placed) = 0;
    // RGB rows, top first, of one placed frame; `rgb` left empty: that
    // frame has nothing to read and its place stays black.
    virtual bool readScreenshotFrame(Engine& engine, const PlacedFrame& frame, std::vector<std::uint8_t>* rgb,
                                     std::string* error) = 0;
    // Said when a late stop cuts the connections while the screenshot is
    // being read: its frames were behind them. Null: nothing to say.
    virtual const char* screenshotCutLine() const { return nullptr; }

    // The phase the views go down in: a stop then goes through the
    // ending's late stop.
    virtual ProcessPhase teardownPhase() const { return ProcessPhase::ending; }
    // The views are gone: the form lets go of the rest.
    virtual void tearDown() = 0;
};
