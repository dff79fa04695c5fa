// Command-line parsing, the choice of draw target and window id parsing, as
// tables of named cases.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host/Options.h"

namespace {

// Each row of a table becomes one test: gtest hands the row to the TEST_P body of its suite, which
// runs the call under test and compares the outcome with what the row expects. The option tables
// go through parseOptions, whose result holds either usable options or an error text. The draw
// target tests chain two steps, feeding the parsed options and a window text to chooseDrawTarget,
// so XSCREENSAVER_WINDOW is an argument here and the real environment plays no part. The lambda
// closing each table makes the row's name the test's name, so names must be unique within a table
// and hold only letters, digits and underscores.
struct GoodCase {
    const char* name;
    std::vector<std::string> args;
    // A plain function pointer, so the lambdas in the table cannot capture: each one spells out
    // its expected values itself.
    void (*check)(const Options&);
};

// Shown by gtest for the case, in place of the struct's bytes.
void PrintTo(const GoodCase& c, std::ostream* os) {
    *os << c.name << " {";
    // The quotes keep argument borders visible, so an empty argument or one with a space can be
    // told apart in the output.
    for (const std::string& a : c.args) *os << " \"" << a << '"';
    *os << " }";
}

class GoodOptions : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodOptions, Parse) {
    const ParseResult r = parseOptions(GetParam().args);
    // Ends the case when the parse was refused, so that check does not add failures about options
    // nobody can use, and shows the parser's own reason.
    ASSERT_TRUE(r.ok) << r.error;
    // The EXPECT lines run inside the row's lambda, yet their failures count for this test.
    GetParam().check(r.options);
}

// To add a case, add a row; the suite name here must stay that of the fixture class, as gtest ties
// the rows to the TEST_P by it.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoodOptions,
    ::testing::Values(
        GoodCase{"Defaults", {}, [](const Options& o) {
                     EXPECT_FALSE(o.root);
                     // windowId, delayMicros, seed and frames are read through * in the later
                     // cases, so false here means that no value was given. That differs from a
                     // given zero: "-delay 0" does set a value.
                     EXPECT_FALSE(o.windowId);
                     // The size that stands when no -geometry is given.
                     EXPECT_EQ(1600, o.windowWidth);
                     EXPECT_EQ(900, o.windowHeight);
                     EXPECT_FALSE(o.delayMicros);
                     EXPECT_FALSE(o.doubleBuffer);
                     EXPECT_FALSE(o.showFps);
                     EXPECT_FALSE(o.seed);
                     EXPECT_FALSE(o.frames);
                     EXPECT_FALSE(o.fullRedraw);
                 }},
        GoodCase{"FullRedraw", {"--full-redraw"}, [](const Options& o) { EXPECT_TRUE(o.fullRedraw); }},
        GoodCase{"OverlayLayerAndOutput", {"--layer", "overlay", "-output", "HEADLESS-2"}, [](const Options& o) {
                     EXPECT_TRUE(o.overlayLayer);
                     EXPECT_EQ("HEADLESS-2", o.outputName);
                 }},
        GoodCase{"BackgroundLayerAfterOverlay", {"-layer", "overlay", "-layer", "background"},
                 [](const Options& o) { EXPECT_FALSE(o.overlayLayer); }},
        GoodCase{"SingleAndDoubleDashes", {"-root", "--fps", "-db", "--delay", "20000"}, [](const Options& o) {
                     EXPECT_TRUE(o.root);
                     EXPECT_TRUE(o.showFps);
                     EXPECT_TRUE(o.doubleBuffer);
                     // In microseconds, so 20000 is 20 ms.
                     EXPECT_EQ(20000, *o.delayMicros);
                 }},
        // XScreenSaver's -no-* switches turn off what the switch before them
        // turned on; the last one given wins.
        GoodCase{"NoFpsAfterFps", {"-fps", "-no-fps"}, [](const Options& o) { EXPECT_FALSE(o.showFps); }},
        GoodCase{"FpsAfterNoFps", {"--no-fps", "--fps"}, [](const Options& o) { EXPECT_TRUE(o.showFps); }},
        GoodCase{"NoDbAfterDb", {"-db", "-no-db"}, [](const Options& o) {
                     EXPECT_FALSE(o.doubleBuffer);
                     // The switches for the second buffer must not touch the neighbouring fps
                     // flag.
                     EXPECT_FALSE(o.showFps);
                 }},
        GoodCase{"DbAfterNoDb", {"--no-db", "--db"}, [](const Options& o) { EXPECT_TRUE(o.doubleBuffer); }},
        GoodCase{"NoDbLeavesTheOverlayOn", {"-fps", "-db", "-no-db"}, [](const Options& o) {
                     // -no-db undoes -db alone; the -fps given before both of them stays in force.
                     EXPECT_TRUE(o.showFps);
                     EXPECT_FALSE(o.doubleBuffer);
                 }},
        GoodCase{"DelayZeroMeansUnpaced", {"-delay", "0"}, [](const Options& o) { EXPECT_EQ(0, *o.delayMicros); }},
        GoodCase{"OwnOptions",
                 {"--seed", "42", "--frames", "10", "--screenshot", "a.png", "--stats", "--syslog"},
                 [](const Options& o) {
                     // Compared as unsigned, since a seed may go up to 4294967295, beyond a signed
                     // 32-bit int.
                     EXPECT_EQ(42u, *o.seed);
                     EXPECT_EQ(10, *o.frames);
                     EXPECT_EQ("a.png", o.screenshotPath);
                     EXPECT_TRUE(o.stats);
                     EXPECT_TRUE(o.syslog);
                 }},
        GoodCase{"SeedTakesTheWholeUnsignedRange", {"--seed", "4294967295"},
                 [](const Options& o) { EXPECT_EQ(4294967295u, *o.seed); }},
        GoodCase{"WindowIdParsedOnce", {"-window-id", "0x2a", "-root"}, [](const Options& o) {
                     // 0x2a is 42. The option uses up its value, so the -root that follows is read
                     // as an option of its own.
                     EXPECT_EQ(0x2aul, *o.windowId);
                     EXPECT_TRUE(o.root);
                 }},
        GoodCase{"Geometry", {"-geometry", "800x450+10+20"}, [](const Options& o) {
                     EXPECT_EQ(800, o.windowWidth);
                     EXPECT_EQ(450, o.windowHeight);
                     // The offsets are optional as a pair; this flag tells a window placed at +0+0
                     // from one with no placement at all.
                     EXPECT_TRUE(o.placement.given);
                     EXPECT_EQ(10, o.placement.x);
                     EXPECT_EQ(20, o.placement.y);
                     // The sign in front of each offset picks the edge it is measured from: plus
                     // is left or top, minus is right or bottom.
                     EXPECT_FALSE(o.placement.fromRight);
                     EXPECT_FALSE(o.placement.fromBottom);
                 }},
        GoodCase{"GeometryWithoutPlacement", {"-geometry", "640x360"}, [](const Options& o) {
                     EXPECT_EQ(640, o.windowWidth);
                     EXPECT_EQ(360, o.windowHeight);
                     // Nothing follows the height, so the size is taken and the placement stays
                     // unset.
                     EXPECT_FALSE(o.placement.given);
                 }},
        GoodCase{"GeometryFromTheRightAndBottomEdges", {"-geometry", "160x90-0-30"}, [](const Options& o) {
                     EXPECT_EQ(160, o.windowWidth);
                     EXPECT_TRUE(o.placement.given);
                     // An integer has no negative zero, so "-0" can only be told from "+0" by the
                     // separate edge flag: x is 0 and fromRight is true.
                     EXPECT_EQ(0, o.placement.x);
                     EXPECT_EQ(30, o.placement.y);
                     EXPECT_TRUE(o.placement.fromRight);
                     EXPECT_TRUE(o.placement.fromBottom);
                 }},
        GoodCase{"GeometryWithSignedOffsets", {"-geometry", "100x100+-5+-5"}, [](const Options& o) {
                     EXPECT_TRUE(o.placement.given);
                     // In "+-5" the first sign picks the left edge and the second belongs to the
                     // number, so the window starts 5 pixels beyond that edge. Reading the minus
                     // as the edge would lose this case.
                     EXPECT_EQ(-5, o.placement.x);
                     EXPECT_EQ(-5, o.placement.y);
                     EXPECT_FALSE(o.placement.fromRight);
                     EXPECT_FALSE(o.placement.fromBottom);
                 }},
        GoodCase{"GeometrySignedFromTheRightAndBottom", {"-geometry", "160x90-+10--7"}, [](const Options& o) {
                     // "-+10--7" splits into "-" and "+10" for x, then "-" and "-7" for y: 10 from
                     // the right edge and -7 from the bottom one.
                     EXPECT_EQ(10, o.placement.x);
                     EXPECT_EQ(-7, o.placement.y);
                     EXPECT_TRUE(o.placement.fromRight);
                     EXPECT_TRUE(o.placement.fromBottom);
                 }},
        GoodCase{"GeometryWithAPlusSignedOffset", {"-geometry", "160x90++10+20"}, [](const Options& o) {
                     // "++10" is the left edge and the number +10; a plus sign on the number
                     // changes nothing.
                     EXPECT_EQ(10, o.placement.x);
                     EXPECT_EQ(20, o.placement.y);
                     EXPECT_FALSE(o.placement.fromRight);
                 }},
        GoodCase{"IgnoredXScreenSaverOptions", {"-install", "-visual", "best", "-mono"},
                 [](const Options& o) { EXPECT_FALSE(o.root); }},
        GoodCase{"HelpAndVersion", {"--help", "-version"}, [](const Options& o) {
                     // Reading goes on after --help, so both flags end up set; the parser only
                     // records them.
                     EXPECT_TRUE(o.help);
                     EXPECT_TRUE(o.version);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    std::vector<std::string> args;
    // Only a part of the error, so a row can pin as much of the wording as matters to it. It must
    // not be empty, as an empty text is found in every error.
    const char* errorHas;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name << " {";
    for (const std::string& a : c.args) *os << " \"" << a << '"';
    *os << " } refused with \"" << c.errorHas << '"';
}

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreRefusedWithAReason) {
    const ParseResult r = parseOptions(GetParam().args);
    EXPECT_FALSE(r.ok);
    // Shows the whole error on a mismatch, as the row holds only a part of it.
    EXPECT_NE(std::string::npos, r.error.find(GetParam().errorHas)) << r.error;
}

// Several rows sit just past a limit: 4294967296 is one more than the largest seed, and "+--10"
// has one sign more than the edge and the number can use. In "-delay -5" the dash does not make -5
// an option: it is taken as the value and then refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptions,
    ::testing::Values(BadCase{"Unknown", {"--bogus"}, "unknown option: --bogus"},
                      BadCase{"MissingValue", {"-delay"}, "needs a value"},
                      BadCase{"UnknownLayer", {"--layer", "top"}, "bad value for --layer: top (background or overlay)"},
                      BadCase{"EmptyOutput", {"-output", ""}, "bad value for -output: an empty output name"},
                      BadCase{"NegativeDelay", {"-delay", "-5"}, "bad value for -delay"},
                      BadCase{"TextDelay", {"-delay", "fast"}, "bad value"},
                      BadCase{"TrailingJunk", {"--frames", "10x"}, "bad value"},
                      BadCase{"ZeroFrames", {"--frames", "0"}, "bad value"},
                      BadCase{"SeedTooLarge", {"--seed", "4294967296"}, "bad value"},
                      BadCase{"GeometryWithoutHeight", {"-geometry", "800"}, "bad value"},
                      BadCase{"GeometryWithAWordForX", {"-geometry", "160x90+abc"}, "bad value"},
                      BadCase{"GeometryWithXOnly", {"-geometry", "160x90+10"}, "bad value"},
                      BadCase{"GeometryWithEmptyY", {"-geometry", "160x90+10+"}, "bad value"},
                      BadCase{"GeometryWithJunkAfterY", {"-geometry", "160x90+10+20z"}, "bad value"},
                      BadCase{"WindowIdZero", {"-window-id", "0"}, "bad value for -window-id: 0"},
                      BadCase{"WindowIdWithJunk", {"--window-id", "zz"}, "bad value for --window-id: zz"},
                      BadCase{"GeometryWithThreeSigns", {"-geometry", "160x90+--10+20"}, "bad value"},
                      BadCase{"GeometryWithASignAlone", {"-geometry", "160x90+-+20"}, "bad value"},
                      BadCase{"GeometryOffsetPastTheBound", {"-geometry", "160x90+-16385+0"}, "bad value"},
                      BadCase{"EmptyScreenshotName", {"--screenshot", ""}, "empty file name"},
                      BadCase{"SingleDashLetterNotAnOption", {"-x"}, "unknown option"}),
    [](const auto& info) { return std::string(info.param.name); });

// A bad value, however long, is quoted by its start and its length: the
// line stays short, and no UTF-8 character is cut in two.
struct LongValueCase {
    const char* name;
    std::vector<std::string> args;
    // The whole text, compared exactly, unlike errorHas above: the place of the cut and the byte
    // count are what these cases are about.
    std::string error;
};

// The name alone, since the arguments run to 100 kB.
void PrintTo(const LongValueCase& c, std::ostream* os) { *os << c.name; }

class LongValues : public ::testing::TestWithParam<LongValueCase> {};

TEST_P(LongValues, AreQuotedByTheirStartAndLength) {
    const ParseResult r = parseOptions(GetParam().args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(GetParam().error, r.error);
}

// Gives 1 + 2 * letters bytes in UTF-8: 81 for 40 letters, 63 for 31.
std::string cyrillic(int letters) {
    // The single byte in front shifts the two-byte letters, so that a cut after 64 bytes falls
    // inside the 32nd one. Without it the cut would land between two letters and prove nothing.
    std::string text = "a";
    for (int i = 0; i < letters; ++i) text += "\u0436";
    return text;
}

// The rule in numbers: 64 bytes are quoted whole, while 65 are cut to 64 and followed by the full
// length. For an unknown option the dashes count too, so "--" leaves room for 62 letters and the
// total is 100002. A hint in brackets comes after the length and is never cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongValues,
    ::testing::Values(
        LongValueCase{"DelayOf100kB", {"-delay", std::string(100000, '7') + "x"},
                      "bad value for -delay: " + std::string(64, '7') + "... (100001 bytes)"},
        LongValueCase{"UnknownOptionOf100kB", {"--" + std::string(100000, 'q')},
                      "unknown option: --" + std::string(62, 'q') + "... (100002 bytes)"},
        LongValueCase{"WindowId", {"-window-id", std::string(5000, 'z')},
                      "bad value for -window-id: " + std::string(64, 'z') +
                          "... (5000 bytes) (expected 0x... hex or decimal)"},
        LongValueCase{"LayerOf65Bytes", {"--layer", std::string(65, 'b')},
                      "bad value for --layer: " + std::string(64, 'b') + "... (65 bytes) (background or overlay)"},
        LongValueCase{"ValueOf64BytesWhole", {"--layer", std::string(64, 'b')},
                      "bad value for --layer: " + std::string(64, 'b') + " (background or overlay)"},
        // "a" and 40 two-byte letters: byte 64 is the second of a letter,
        // which goes whole to the part left out.
        LongValueCase{"CutBeforeAWholeLetter", {"-geometry", cyrillic(40)},
                      "bad value for -geometry: " + cyrillic(31) + "... (81 bytes)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST can share the suite name, because the table's cases run under Cases/LongValues.
TEST(LongValues, ABadXScreenSaverWindowIsQuotedByItsStartAndLength) {
    const std::string value(3000, 'w');
    Options root;
    // Needed for the text to be looked at: without -root the target is the saver's own window,
    // whatever the variable holds.
    root.root = true;
    const DrawTarget target = chooseDrawTarget(root, value.c_str());
    EXPECT_EQ(DrawTarget::invalid, target.kind);
    // The cut mark and the length stand inside the closing quote, and the hint follows it.
    EXPECT_EQ("bad XSCREENSAVER_WINDOW \"" + std::string(64, 'w') + "... (3000 bytes)\": expected 0x... hex or decimal",
              target.error);
}

struct IdCase {
    const char* name;
    const char* text;
    // Zero is free to mean this because 0 is no valid window id: the text "0" is itself refused.
    unsigned long expected;  // 0: refused
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name << " \"" << c.text << "\" -> " << c.expected; }

class WindowIds : public ::testing::TestWithParam<IdCase> {};

TEST_P(WindowIds, Parse) {
    const auto id = parseWindowId(GetParam().text);
    if (GetParam().expected == 0) {
        EXPECT_FALSE(id);
    } else {
        // Stops here when there is no id, as the next line reads through it.
        ASSERT_TRUE(id);
        EXPECT_EQ(GetParam().expected, *id);
    }
}

// Stricter than strtoul, which would take "+5", " 5" and a minus sign, and would read "0x" as 0.
// There is no octal either: "010" is 10, not 8. The limit is 32 bits even where unsigned long is
// wider, so 0xffffffff passes and 0x100000000 does not.
INSTANTIATE_TEST_SUITE_P(Cases, WindowIds,
                         ::testing::Values(IdCase{"Hex", "0x1a00003", 0x1a00003}, IdCase{"HexUpper", "0X1A", 0x1a},
                                           IdCase{"Decimal", "4194307", 4194307}, IdCase{"Zero", "0", 0},
                                           IdCase{"Empty", "", 0}, IdCase{"Negative", "-5", 0},
                                           IdCase{"Junk", "0x12zz", 0}, IdCase{"Words", "window", 0},
                                           IdCase{"BareHexPrefix", "0x", 0},
                                           IdCase{"Beyond32Bits", "0x100000000", 0},
                                           IdCase{"LeadingZeroIsDecimal", "010", 10},
                                           IdCase{"LargestId", "4294967295", 0xffffffff},
                                           IdCase{"Plus", "+5", 0}, IdCase{"LeadingSpace", " 5", 0},
                                           // Read unsigned, it would wrap around to 1.
                                           IdCase{"NegativeThatWrapsToOne", "-18446744073709551615", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TargetCase {
    const char* name;
    std::vector<std::string> args;
    // An empty text counts as unset: both lead to the root window.
    const char* env;  // XSCREENSAVER_WINDOW, null: unset
    DrawTarget::Kind kind;
    // Compared only when kind is givenWindow; the other rows carry 0 as a filler.
    unsigned long id;
    bool perMonitor;  // a view on each monitor the window covers
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class DrawTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(DrawTargets, FollowXScreenSaverRules) {
    const TargetCase& c = GetParam();
    const ParseResult parsed = parseOptions(c.args);
    // The arguments in this table must parse; a refusal here is a mistake in the row or the
    // parser, not in the choice of target.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const DrawTarget t = chooseDrawTarget(parsed.options, c.env);
    EXPECT_EQ(c.kind, t.kind) << t.error;
    // An invalid target is not drawn on, so its perMonitor says nothing and is left unchecked.
    if (c.kind != DrawTarget::invalid) {
        EXPECT_EQ(c.perMonitor, t.perMonitor);
    }
    if (c.kind == DrawTarget::givenWindow) {
        EXPECT_EQ(c.id, t.windowId);
    }
    if (c.kind == DrawTarget::invalid) {
        // The wording is free here, but a refusal without a reason is a failure.
        EXPECT_FALSE(t.error.empty());
    }
}

// The order of precedence: -window-id beats -root and the variable, and -root beats the default
// window. With -root, a readable variable names the window and an unreadable one is an error, not
// a fall back to the root window. Views per monitor go with -root, also when the variable names
// the window, but not with -window-id.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawTargets,
    ::testing::Values(TargetCase{.name = "OwnWindowByDefault", .args = {}, .env = "0x42",
                                 .kind = DrawTarget::ownWindow, .id = 0, .perMonitor = false},
                      TargetCase{.name = "RootWithoutEnvironment", .args = {"-root"}, .env = nullptr,
                                 .kind = DrawTarget::rootWindow, .id = 0, .perMonitor = true},
                      TargetCase{.name = "RootWithEmptyEnvironment", .args = {"-root"}, .env = "",
                                 .kind = DrawTarget::rootWindow, .id = 0, .perMonitor = true},
                      TargetCase{.name = "RootTakesXScreenSaverWindowHex", .args = {"-root"}, .env = "0x400007",
                                 .kind = DrawTarget::givenWindow, .id = 0x400007, .perMonitor = true},
                      TargetCase{.name = "RootTakesXScreenSaverWindowDecimal", .args = {"-root"}, .env = "1234",
                                 .kind = DrawTarget::givenWindow, .id = 1234, .perMonitor = true},
                      TargetCase{.name = "WindowIdWinsOverRoot", .args = {"-root", "-window-id", "0x99"},
                                 .env = "0x400007", .kind = DrawTarget::givenWindow, .id = 0x99,
                                 .perMonitor = false},
                      TargetCase{.name = "BadEnvironment", .args = {"-root"}, .env = "0xZZ",
                                 .kind = DrawTarget::invalid, .id = 0, .perMonitor = false}),
    [](const auto& info) { return std::string(info.param.name); });

// A window id the saver cannot read is a bad value like any other (the
// usage and exit status 2), said as soon as it is read.
TEST(WindowIdOption, ABadIdIsABadValue) {
    // The second argument is an unknown option, placed there to show which error comes out: the
    // one about the id, which stands first.
    const ParseResult bad = parseOptions({"-window-id", "nope", "--frobnicate"});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ("bad value for -window-id: nope (expected 0x... hex or decimal)", bad.error);
}

}  // namespace
