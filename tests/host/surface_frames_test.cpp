// A Wayland surface's frame bookkeeping: its size through configures and
// scale changes, the boxes of a frame that changed, what each buffer lacks
// and the damage the compositor is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/wayland/SurfaceFrames.h"

// Beside PixelBox, where the standard algorithms look for it.
bool operator==(const PixelBox& a, const PixelBox& b) {
    // The vector comparisons below apply this element by element, so the boxes must match in order
    // as well as in value.
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

namespace {

// One SurfaceSize goes through all the steps in turn, so each row's expectation rests on the state
// the rows before it left; moving a row changes what the later ones should give.
TEST(SurfaceSize, FollowsConfiguresAndTheOutputsScale) {
    struct Step {
        const char* name;
        enum { configure, scale } kind;
        // For a configure these are the width and height; for a scale step only the first is used,
        // as the new scale.
        int a = 0, b = 0;
        bool resized;
        int pixelWidth, pixelHeight;
    };
    // The scale outlives a configure: 640 x 360 arrives while the scale is still 2 and gives 1280
    // x 720 pixels, and only the last step brings that down to 640 x 360.
    const Step steps[] = {
        {"first_configure_is_the_start_not_a_resize", Step::configure, 800, 450, false, 800, 450},
        {"same_size_again", Step::configure, 800, 450, false, 800, 450},
        {"scale_two", Step::scale, 2, 0, true, 1600, 900},
        {"scale_unchanged", Step::scale, 2, 0, false, 1600, 900},
        {"another_size", Step::configure, 640, 360, true, 1280, 720},
        {"back_to_scale_one", Step::scale, 1, 0, true, 640, 360},
    };
    SurfaceSize size;
    EXPECT_FALSE(size.configured);
    for (const Step& s : steps) {
        bool resized = false;
        if (s.kind == Step::configure) {
            size.configure(s.a, s.b);
            // Passing the size's own scale back leaves the configure as the only possible cause of
            // a resize.
            resized = size.takeResize(size.scale);
        } else {
            resized = size.takeResize(s.a);
        }
        EXPECT_TRUE(size.configured) << s.name;
        EXPECT_EQ(s.resized, resized) << s.name;
        EXPECT_EQ(s.pixelWidth, size.pixelWidth()) << s.name;
        EXPECT_EQ(s.pixelHeight, size.pixelHeight()) << s.name;
    }
}

TEST(SurfaceSize, DrawsAtTheOutputsOwnPixelsWhereItCan) {
    struct Case {
        const char* name;
        int surfaceWidth, surfaceHeight;  // as configured
        bool viewport;
        // The preferred scale counts in 120ths, so 180 is one and a half; 0 means that none was
        // given.
        int scale120, integerScale;
        int outputLogicalWidth, outputLogicalHeight, outputPixelWidth, outputPixelHeight;
        bool byViewport;
        int pixelWidth, pixelHeight;
    };
    // With a viewport, a surface as large as its output's logical size takes the output's pixels,
    // even over a preferred scale: 240 would give 2048 x 1152, but 1536 x 864 is expected.
    // Otherwise the preferred scale applies, 800 x 450 at 180 giving 1200 x 675, and 1025 x 577
    // giving 1537.5 x 865.5, rounded to 1538 x 866. With neither, the integer scale multiplies the
    // configured size.
    const Case cases[] = {
        {"no_viewport_takes_the_integer_scale", 1024, 576, false, 0, 2, 1024, 576, 1536, 864, false, 2048, 1152},
        {"no_viewport_ignores_a_preferred_scale", 1024, 576, false, 180, 2, 1024, 576, 1536, 864, false, 2048, 1152},
        {"preferred_fractional_scale", 1024, 576, true, 180, 2, 0, 0, 0, 0, true, 1536, 864},
        {"preferred_scale_rounds_halves_away_from_zero", 1025, 577, true, 180, 2, 0, 0, 0, 0, true, 1538, 866},
        {"the_outputs_pixels_over_a_preferred_scale", 1024, 576, true, 240, 2, 1024, 576, 1536, 864, true, 1536, 864},
        {"the_outputs_pixels_over_a_first_preferred_one", 1024, 576, true, 120, 2, 1024, 576, 2048, 1152, true, 2048,
         1152},
        {"preferred_scale_where_it_covers_no_output", 800, 450, true, 180, 2, 1024, 576, 1536, 864, true, 1200, 675},
        {"the_outputs_pixels_at_one_and_a_half", 1024, 576, true, 0, 2, 1024, 576, 1536, 864, true, 1536, 864},
        {"the_outputs_pixels_at_one_and_a_quarter", 1280, 720, true, 0, 2, 1280, 720, 1600, 900, true, 1600, 900},
        {"output_size_unknown_takes_the_integer_scale", 1024, 576, true, 0, 2, 0, 0, 1536, 864, false, 2048, 1152},
        {"a_surface_smaller_than_its_output", 800, 450, true, 0, 1, 1024, 576, 1024, 576, false, 800, 450},
        {"an_output_turned_a_quarter", 576, 1024, true, 0, 1, 576, 1024, 1024, 576, false, 576, 1024},
    };
    for (const Case& c : cases) {
        SurfaceSize size;
        size.viewport = c.viewport;
        size.scale = c.integerScale;
        size.outputLogicalWidth = c.outputLogicalWidth;
        size.outputLogicalHeight = c.outputLogicalHeight;
        size.outputPixelWidth = c.outputPixelWidth;
        size.outputPixelHeight = c.outputPixelHeight;
        size.configure(c.surfaceWidth, c.surfaceHeight);
        // Rows with 0 must skip the call, so that they test a size that has never heard a
        // preferred scale.
        if (c.scale120 > 0) size.preferScale(c.scale120);
        EXPECT_EQ(c.byViewport, size.byViewport()) << c.name;
        EXPECT_EQ(c.pixelWidth, size.pixelWidth()) << c.name;
        EXPECT_EQ(c.pixelHeight, size.pixelHeight()) << c.name;
    }
}

TEST(SurfaceSize, APreferredScaleThatChangesIsAResize) {
    SurfaceSize size;
    size.viewport = true;
    size.configure(1024, 576);
    // This first call takes the configured size as the start, so the next one can only report the
    // preferred scale.
    EXPECT_FALSE(size.takeResize(1));
    size.preferScale(180);
    // The integer scale stays 1 throughout; the change from 1024 to 1536 pixels across comes from
    // the preferred scale alone.
    EXPECT_TRUE(size.takeResize(1));
    size.preferScale(180);
    EXPECT_FALSE(size.takeResize(1)) << "the same scale again";
    EXPECT_EQ(1536, size.pixelWidth());
}

TEST(ChangedBoxes, AreTheDamageClippedToTheFrameOrTheWholeFrame) {
    struct Case {
        const char* name;
        bool known;
        std::vector<PixelBox> damage, changed;
    };
    // A box's x1 and y1 lie just outside it, so in a 100 x 50 frame a box starting at x = 100 or
    // ending at y = 0 covers nothing, and neither does one whose x0 equals its x1.
    const Case cases[] = {
        {"unknown_damage_is_the_whole_frame", false, {}, {{0, 0, 100, 50}}},
        {"no_damage_is_nothing", true, {}, {}},
        {"inside_as_given", true, {{10, 5, 20, 15}, {30, 30, 40, 50}}, {{10, 5, 20, 15}, {30, 30, 40, 50}}},
        {"over_the_edges_clipped", true, {{-5, -5, 10, 10}, {90, 40, 120, 70}}, {{0, 0, 10, 10}, {90, 40, 100, 50}}},
        {"outside_or_empty_left_out", true, {{100, 0, 120, 10}, {5, 5, 5, 10}, {0, -10, 10, 0}}, {}},
    };
    for (const Case& c : cases) {
        // A null pointer means the damage is unknown and gives the whole frame, whereas an empty
        // list means that nothing changed.
        EXPECT_EQ(c.changed, changedBoxes(c.known ? &c.damage : nullptr, 100, 50)) << c.name;
    }
}

TEST(NoteFrameChanged, EachBufferLacksWhatChangedSinceItWasSent) {
    BufferContent fresh, stale, nearlyFull;
    fresh.stale = false;
    nearlyFull.stale = false;
    // One box short of the limit, so the two boxes noted below take it one past.
    nearlyFull.missing.assign(mostMissingBoxes - 1, PixelBox{0, 0, 1, 1});
    const std::vector<PixelBox> two = {{0, 0, 2, 2}, {4, 4, 6, 6}};

    noteFrameChanged({&fresh, &stale, &nearlyFull}, two, false);
    EXPECT_FALSE(fresh.stale);
    EXPECT_EQ(two, fresh.missing) << "an up-to-date buffer lacks the changed boxes";
    EXPECT_TRUE(stale.stale);
    EXPECT_TRUE(stale.missing.empty()) << "a stale buffer is copied whole anyway";
    EXPECT_TRUE(nearlyFull.stale) << "past the most boxes a buffer may lack it is copied whole";
    EXPECT_TRUE(nearlyFull.missing.empty());

    // The buffer still lacks the two boxes from the first call, so the empty list checked below
    // shows that going stale drops them.
    noteFrameChanged({&fresh}, {}, true);
    EXPECT_TRUE(fresh.stale) << "a whole new frame leaves every buffer lacking it all";
    EXPECT_TRUE(fresh.missing.empty());
}

TEST(CompositorDamage, CountsRowsFromTheTopAndNeverTellsNothing) {
    struct Case {
        const char* name;
        std::vector<PixelBox> changed;
        std::vector<BufferDamage> damage;
    };
    // Boxes count rows from the bottom and the damage from the top, as x, y, width and height, so
    // the damage's y is the frame's height less the box's y1: {10, 20, 30, 25} in 50 rows starts
    // at 50 - 25 = 25 and is 20 x 5.
    const Case cases[] = {
        {"bottom_left_box_is_at_the_last_rows", {{0, 0, 10, 5}}, {{0, 45, 10, 5}}},
        {"top_right_box_is_at_the_first_rows", {{90, 40, 100, 50}}, {{90, 0, 10, 10}}},
        {"two_boxes_each", {{0, 0, 1, 1}, {10, 20, 30, 25}}, {{0, 49, 1, 1}, {10, 25, 20, 5}}},
        {"unchanged_frame_damages_one_pixel", {}, {{0, 0, 1, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.damage, compositorDamage(c.changed, 50)) << c.name;
}

}  // namespace
