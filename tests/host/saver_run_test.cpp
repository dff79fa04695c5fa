// The saver's run over a form that has no platform: the null host's windows,
// the recording GL stand-in. Each row ends the run a different way and
// checks what the run asked of the form, in which phase of the process, and
// the result it gave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "host/engine/NullHost.h"
#include "host/saver/SaverRun.h"
#include "support/ReadPng.h"
#include "support/TempFolder.h"

namespace {

// Drives runSaver with a form that answers from settings and keeps a log of what it was asked.
// Each RunCase prepares the form and the options, and the test compares the whole log, in order,
// with the calls expected, each tagged with the process phase it came in. The result, the phase
// left behind and the screenshot file are checked after that. The phase is shared by the whole
// process, so every case sets it back before it runs.
const char* phaseName(ProcessPhase phase) {
    switch (phase) {
        case ProcessPhase::starting: return "starting";
        case ProcessPhase::looping: return "looping";
        case ProcessPhase::writingScreenshot: return "writingScreenshot";
        case ProcessPhase::ending: return "ending";
    }
    // Reached only by a value outside the enumerators; it then shows up in the log as a question
    // mark.
    return "?";
}

// A form whose platform is the null host. Every call it gets is noted with
// the phase the process was in; frames are noted once for each run of them.
class NullForm : public SaverForm {
public:
    // This and the settings below are changed by a case before the run starts; startHost copies
    // some of them into the host, so later changes would come too late.
    Connection connection = Connection::made;
    bool contextsAvailable = true;
    // Left empty, the host is given no events, and the run has to end by its frame count or by a
    // failure.
    std::optional<HostEvents> eventsAfterFrames;
    // The number of frames after which the events come; 0 means before the first one.
    long eventsAt = 0;
    ProcessPhase teardown = ProcessPhase::ending;
    // The screenshot's frames: where each lies and its one colour.
    struct Frame {
        // Its source field is the frame's own index in frames, by which readScreenshotFrame finds
        // the colour again.
        PlacedFrame place;
        std::uint8_t rgb[3];
    };
    std::vector<Frame> frames;

    std::vector<std::string> calls;
    // The number of the latest frame, not a sum; 0 until the first one.
    long framesDrawn = 0;

    Connection connect(std::string* error) override {
        note("connect");
        // The error text is filled in only for a failed connection; notHere leaves it alone, as it
        // is no fault.
        if (connection == Connection::failed) *error = "no such display";
        return connection;
    }
    std::optional<DrawingPlan> plan() override {
        note("plan");
        return DrawingPlan{1600, 900, 60};
    }
    bool loadGl(std::string*) override {
        note("loadGl");
        return true;
    }
    EngineHost* startHost(std::string*) override {
        note("startHost");
        // Created here and not with the form, so a run that stops earlier never has a host. The
        // settings are applied before the caller gets the pointer.
        host_ = std::make_unique<NullEngineHost>(Size{160, 90}, 60);
        host_->nullWindow().setContextsAvailable(contextsAvailable);
        if (eventsAfterFrames) host_->after(eventsAt, *eventsAfterFrames);
        host_->onFrame = [this](ViewWindow&, long n, double) {
            // The count is still 0 at the first frame only, which keeps the log the same length
            // for 2 frames or 5.
            if (framesDrawn == 0) note("frames");
            framesDrawn = n;
        };
        // The form keeps ownership, and the pointer is good until tearDown resets it.
        return host_.get();
    }
    Pacing pacing() const override { return {60, false}; }
    std::string viewFailure(ViewWindow* window) override {
        note("viewFailure");
        // The two texts tell whether the run passed on the window whose view really failed.
        return window == &host_->nullWindow() ? "no context in the null window" : "some other window";
    }
    Text textReady(std::string*) override {
        note("textReady");
        return Text::ready;
    }
    double firstFrameSeconds() const override { return framesDrawn > 0 ? 0.25 : -1; }
    void loopEnded(SaverResult& result) override {
        note("loopEnded");
        // The only outcome that gets a notice here; for the others the result is left as the run
        // made it.
        if (result.engine.outcome == EngineResult::windowGone) result.notice = "every window went";
    }
    std::string placeScreenshot(Engine&, long drawn, std::vector<PlacedFrame>* placed) override {
        note("placeScreenshot");
        // A text that is not empty says why there will be no screenshot, and the case expects to
        // find it as the result's notice.
        if (drawn == 0) return "no screenshot written: no frame was drawn";
        for (const Frame& f : frames) placed->push_back(f.place);
        return {};
    }
    bool readScreenshotFrame(Engine&, const PlacedFrame& place, std::vector<std::uint8_t>* rgb,
                             std::string*) override {
        note("readScreenshotFrame");
        // Emptied first, in case the caller passes the same buffer for each frame.
        rgb->clear();
        for (int i = 0; i < place.width * place.height; ++i) {
            // Three bytes for each pixel, so a 2 x 2 frame fills 12 bytes.
            rgb->insert(rgb->end(), frames[place.source].rgb, frames[place.source].rgb + 3);
        }
        return true;
    }
    // Tells the run in which phase to call tearDown; the log then shows whether it did.
    ProcessPhase teardownPhase() const override { return teardown; }
    void tearDown() override {
        // Noted before the host goes, so the log has the phase in which the teardown began.
        note("tearDown");
        host_.reset();
    }

private:
    // Joins call and phase into one text, for example connect@starting, so that one comparison
    // covers both.
    void note(const std::string& call) { calls.push_back(call + "@" + phaseName(processPhase())); }
    std::unique_ptr<NullEngineHost> host_;
};

struct RunCase {
    const char* name;
    // Runs on the fresh form and options just before the run.
    std::function<void(NullForm&, Options&)> setUp;
    std::vector<std::string> calls;  // what the form was asked, @ the phase
    bool ranAtAll = true;            // false: the next form would be tried
    bool fault = false;
    const char* error = "";
    const char* notice = "";
    long frames = 0;
    // A run that gets as far as a working view has 1 here, even when no frame was drawn.
    std::size_t views = 0;  // standing at the end, in the result
    bool screenshot = false;
    ProcessPhase phaseAfter = ProcessPhase::ending;  // once the run returns
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class SaverRun : public testing::TestWithParam<RunCase> {};

TEST_P(SaverRun, AsksTheFormInOrderAndEndsWithItsResult) {
    const RunCase& c = GetParam();
    // Without this a case would start in the phase the one before it left behind.
    setProcessPhase(ProcessPhase::starting);
    TempFolder folder("saver-run");
    ASSERT_FALSE(folder.path().empty());
    NullForm form;
    Options options;
    options.seed = 3;
    options.stats = true;
    c.setUp(form, options);
    // Set after setUp, since the folder is known only here.
    if (c.screenshot) options.screenshotPath = folder / "shot.png";

    const std::optional<SaverResult> result = runSaver(options, form);

    EXPECT_EQ(c.calls, form.calls);
    ASSERT_EQ(c.ranAtAll, result.has_value());
    // No result means that the form was not for this platform; the log has been checked and there
    // is nothing else to look at.
    if (!result) return;
    EXPECT_EQ(c.fault, result->fault);
    EXPECT_EQ(std::string(c.error), result->error);
    EXPECT_EQ(std::string(c.notice), result->notice);
    EXPECT_EQ(c.frames, result->engine.frames);
    EXPECT_EQ(c.views, result->engine.views.size());
    EXPECT_EQ(c.phaseAfter, processPhase()) << "main's end comes after the run";
    // Looked for in every case. The folder belongs to this case alone, so a file found there was
    // written by this run.
    const std::optional<PngRgb> shot = readPngRgb(folder / "shot.png");
    // A case that expects a notice expects no file, even though a path was given.
    if (c.screenshot && *c.notice == 0) {
        ASSERT_TRUE(shot.has_value()) << "the screenshot was written";
        // Two frames side by side: 2 x 1 of red at the left, 1 x 1 of blue
        // after it; the second row below the blue one stays black.
        ASSERT_EQ(3, shot->width);
        ASSERT_EQ(2, shot->height);
        const std::vector<std::uint8_t> expected = {255, 0, 0, 255, 0, 0, 0, 0, 255,  //
                                                    255, 0, 0, 255, 0, 0, 0, 0, 0};
        EXPECT_EQ(expected, shot->rgb);
    } else {
        EXPECT_FALSE(shot.has_value()) << "no screenshot file";
    }
}

HostEvents stop() {
    HostEvents e;
    e.stop = true;
    return e;
}

HostEvents windowGone() {
    HostEvents e;
    e.windowGone = true;
    return e;
}

// The calls made by each run that gets a connection, up to the host's start; the cases add what
// follows.
const std::vector<std::string> started = {"connect@starting", "plan@starting", "loadGl@starting",
                                          "startHost@starting"};

// Takes the first list by value, so started itself stays unchanged for the next case.
std::vector<std::string> with(std::vector<std::string> calls, const std::vector<std::string>& more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

// The cases are ordered roughly by how far the run gets. A failed connection ends without tearDown
// and in the starting phase, while a failed view, which comes after the host's start, is still
// torn down.
INSTANTIATE_TEST_SUITE_P(
    Ends, SaverRun,
    testing::Values(
        RunCase{.name = "not_this_platform",
                .setUp = [](NullForm& f, Options&) { f.connection = SaverForm::Connection::notHere; },
                .calls = {"connect@starting"},
                .ranAtAll = false},
        RunCase{.name = "no_connection",
                .setUp = [](NullForm& f, Options&) { f.connection = SaverForm::Connection::failed; },
                .calls = {"connect@starting"},
                .fault = true,
                .error = "no such display",
                .phaseAfter = ProcessPhase::starting},
        RunCase{.name = "stop_before_the_first_frame",
                .setUp = [](NullForm& f, Options&) { f.eventsAfterFrames = stop(); },
                .calls = with(started, {"textReady@starting", "loopEnded@looping", "tearDown@ending"}),
                .views = 1},
        RunCase{.name = "frames_done",
                .setUp = [](NullForm&, Options& o) { o.frames = 5; },
                .calls = with(started, {"textReady@starting", "frames@looping", "loopEnded@looping",
                                        "tearDown@ending"}),
                .frames = 5,
                .views = 1},
        RunCase{.name = "a_view_fails",
                .setUp = [](NullForm& f, Options&) { f.contextsAvailable = false; },
                .calls = with(started, {"viewFailure@starting", "tearDown@ending"}),
                .fault = true,
                .error = "no context in the null window"},
        RunCase{.name = "every_window_gone",
                .setUp =
                    [](NullForm& f, Options&) {
                        f.eventsAfterFrames = windowGone();
                        f.eventsAt = 3;
                        // Asks for the teardown while the phase is still looping. The case keeps
                        // the default phaseAfter, so the run has to move on to ending afterwards.
                        f.teardown = ProcessPhase::looping;
                    },
                .calls = with(started, {"textReady@starting", "frames@looping", "loopEnded@looping",
                                        "tearDown@looping"}),
                .notice = "every window went",
                .frames = 3,
                .views = 1},
        RunCase{.name = "screenshot_with_no_frame",
                .setUp = [](NullForm& f, Options&) { f.eventsAfterFrames = stop(); },
                .calls = with(started, {"textReady@starting", "loopEnded@looping",
                                        "placeScreenshot@writingScreenshot", "tearDown@ending"}),
                .notice = "no screenshot written: no frame was drawn",
                .views = 1,
                .screenshot = true},
        RunCase{.name = "screenshot_written",
                .setUp =
                    [](NullForm& f, Options& o) {
                        o.frames = 2;
                        // Each place reads x, y, width, height and source. Red covers columns 0
                        // and 1 of both rows and blue only column 2 of the first, so the picture
                        // is 3 x 2 with one pixel that no frame covers.
                        f.frames = {{{0, 0, 2, 2, 0}, {255, 0, 0}}, {{2, 0, 1, 1, 1}, {0, 0, 255}}};
                    },
                .calls = with(started, {"textReady@starting", "frames@looping", "loopEnded@looping",
                                        "placeScreenshot@writingScreenshot", "readScreenshotFrame@writingScreenshot",
                                        "readScreenshotFrame@writingScreenshot", "tearDown@ending"}),
                .frames = 2,
                .views = 1,
                .screenshot = true}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
