// Command-line parsing and the choice of draw target. Depends on the
// standard library and host/LineText.h.
#include "host/Options.h"

#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "host/LineText.h"

namespace {

// A whole decimal number within [low, high].
bool parseLong(const std::string& text, long low, long high, long& out) {
    // strtol would itself skip leading blanks and take a "+", so both are turned away here first.
    // A leading "-" passes, and the range then decides: "-5" fails for a width but serves for an
    // offset.
    if (text.empty() || text[0] == '+' || isspace(static_cast<unsigned char>(text[0]))) return false;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // A stop before the terminating zero means trailing text, as in "12a". On failure `out` keeps
    // its old value.
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

// "WxH" with both sides from 1 to 16384, optionally followed by a placement
// "{+-}X{+-}Y": each offset from the left or top edge (+) or the right or
// bottom one (-), and, as X's own geometry strings allow, signed itself
// ("+-5": 5 past the left edge), from -16384 to 16384.
bool parseGeometry(const std::string& text, int& width, int& height, WindowPlacement& placement) {
    // The first x splits the text. For "800x600+-5+10" it is at 3 and the first sign after it at
    // 7, which leaves "800" and "600" for the sides.
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    // Searching only past the x leaves a sign before the width to parseLong, which refuses it.
    const std::size_t sign = text.find_first_of("+-", x + 1);
    long w = 0, h = 0;
    if (!parseLong(text.substr(0, x), 1, 16384, w) ||
        !parseLong(text.substr(x + 1, sign == std::string::npos ? std::string::npos : sign - x - 1), 1, 16384, h)) {
        return false;
    }
    // Collected in locals and handed out together at the end, so refused text leaves the caller's
    // size and placement as they were. It stays at its defaults, not given, when no sign follows
    // the size.
    WindowPlacement where;
    if (sign != std::string::npos) {
        // The offset's own sign, if any, right after the edge's.
        auto numberStart = [&](std::size_t edge) {
            // Index of the first digit expected after an edge sign: one further on when the number
            // has a sign of its own. For "+-5" with the edge at 0 it is 2, for "+5" it is 1.
            return edge + 1 < text.size() && (text[edge + 1] == '+' || text[edge + 1] == '-') ? edge + 2 : edge + 1;
        };
        auto offset = [&](std::size_t edge, std::size_t end, long& out) {
            const std::size_t start = numberStart(edge);
            std::string number = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // A digit must come first, so a third sign such as "+5+--5" is refused, as is an edge
            // sign with nothing after it.
            if (number.empty() || !isdigit(static_cast<unsigned char>(number[0]))) return false;
            // The number was cut after its own sign, so a minus goes back in front. A plus needs
            // nothing, and parseLong would refuse it.
            if (start == edge + 2 && text[edge + 1] == '-') number.insert(0, "-");
            return parseLong(number, -16384, 16384, out);
        };
        // The search starts past the first offset's own sign, or the "-" in "+-5+10" would pass
        // for the second edge. In "800x600+-5+10" it starts at 9 and finds the "+" at 10, giving
        // -5 and 10, both from the left and top.
        const std::size_t second = text.find_first_of("+-", numberStart(sign));
        // One offset alone is not enough: X and Y come together or not at all.
        if (second == std::string::npos) return false;
        long px = 0, py = 0;
        // The second offset runs to the end of the text, so a third one ("+1+2+3") fails as
        // trailing text. The edges are kept as flags beside the numbers because "-0" and "+0" both
        // parse to 0 yet mean opposite edges.
        if (!offset(sign, second, px) || !offset(second, std::string::npos, py)) return false;
        where = {true, static_cast<int>(px), static_cast<int>(py), text[sign] == '-', text[second] == '-'};
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    placement = where;
    return true;
}

}  // namespace

std::optional<unsigned long> parseWindowId(const std::string& text) {
    // strtoull would accept "-1" and wrap it to a huge value, so signs are refused before the
    // call.
    if (text.empty() || text[0] == '-' || text[0] == '+' || isspace(static_cast<unsigned char>(text[0]))) {
        return std::nullopt;
    }
    // The base is always explicit, so "010" is ten and not octal. A bare "0x" counts as decimal,
    // stops at the x and is refused below.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
    // Parsed in a wider type so that "0x100000000" is seen as too big here instead of being cut to
    // 32 bits. Zero is X's None, not a window.
    if (value == 0 || value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<unsigned long>(value);
}

// Reads the words left to right and returns at the first error with `ok` still false; the options
// read up to then stay in the result. When an option is repeated, or -fps meets -no-fps, the last
// one wins.
ParseResult parseOptions(const std::vector<std::string>& args) {
    ParseResult result;
    Options& o = result.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // Only one dash is dropped, and a bare "--" is left alone, so "--" and "---fps" both end
        // as unknown options. args[i] keeps the user's spelling for the messages.
        if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') arg = arg.substr(1);  // --x is -x
        // Takes the next word whatever it looks like: "-display -root" names a display "-root". It
        // moves `i` onto the value, which is why later messages find the option at args[i - 1],
        // while the one here, before the move, uses args[i].
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                result.error = "option " + boundedForLine(args[i]) + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        auto number = [&](long low, long high, long& out) {
            std::string text;
            if (!value(text)) return false;
            if (!parseLong(text, low, high, out)) {
                // The option's name has matched a known one by now, so it is short; only the value
                // needs bounding.
                result.error = "bad value for " + args[i - 1] + ": " + boundedForLine(text);
                return false;
            }
            return true;
        };
        std::string text;
        long n = 0;
        if (arg == "-root") {
            o.root = true;
        } else if (arg == "-window-id") {
            if (!value(text)) return result;
            o.windowId = parseWindowId(text);
            if (!o.windowId) {
                result.error = "bad value for " + args[i - 1] + ": " + boundedForLine(text) + " (expected 0x... hex or decimal)";
                return result;
            }
        } else if (arg == "-display") {
            if (!value(o.displayName)) return result;
        } else if (arg == "-geometry") {
            if (!value(text)) return result;
            if (!parseGeometry(text, o.windowWidth, o.windowHeight, o.placement)) {
                result.error = "bad value for " + args[i - 1] + ": " + boundedForLine(text);
                return result;
            }
        } else if (arg == "-layer") {
            if (!value(text)) return result;
            if (text != "background" && text != "overlay") {
                result.error = "bad value for " + args[i - 1] + ": " + boundedForLine(text) + " (background or overlay)";
                return result;
            }
            o.overlayLayer = text == "overlay";
        } else if (arg == "-output") {
            if (!value(o.outputName)) return result;
            // An empty name already means every output in Options, so it cannot be passed on as a
            // choice of one.
            if (o.outputName.empty()) {
                result.error = "bad value for " + args[i - 1] + ": an empty output name";
                return result;
            }
        } else if (arg == "-delay") {
            if (!number(0, 10'000'000, n)) return result;
            // Zero is a set value, distinct from an unset delay, which follows the display's
            // refresh.
            o.delayMicros = n;
        } else if (arg == "-fps") {
            o.showFps = true;
        } else if (arg == "-no-fps") {
            o.showFps = false;
        } else if (arg == "-db") {
            o.doubleBuffer = true;
        } else if (arg == "-no-db") {
            o.doubleBuffer = false;
        } else if (arg == "-seed") {
            if (!number(0, std::numeric_limits<unsigned>::max(), n)) return result;
            o.seed = static_cast<unsigned>(n);
        } else if (arg == "-frames") {
            if (!number(1, std::numeric_limits<long>::max(), n)) return result;
            o.frames = n;
        } else if (arg == "-screenshot") {
            if (!value(o.screenshotPath)) return result;
            // An empty path stands for no screenshot, so accepting one would silently drop the
            // request.
            if (o.screenshotPath.empty()) {
                result.error = "bad value for " + args[i - 1] + ": an empty file name";
                return result;
            }
        } else if (arg == "-full-rate-on-battery") {
            o.fullRateOnBattery = true;
        } else if (arg == "-full-redraw") {
            o.fullRedraw = true;
        } else if (arg == "-stats") {
            o.stats = true;
        } else if (arg == "-syslog") {
            o.syslog = true;
        } else if (arg == "-help" || arg == "-h") {
            o.help = true;
        } else if (arg == "-version") {
            o.version = true;
        } else if (arg == "-install" || arg == "-mono") {
            // XScreenSaver's colormap and monochrome switches: nothing to do for GL.
        } else if (arg == "-visual") {
            // The value must still be consumed, or the next turn of the loop would take it for an
            // unknown option.
            if (!value(text)) return result;  // the visual comes from the window we draw on
        } else {
            result.error = "unknown option: " + boundedForLine(args[i]);
            return result;
        }
    }
    // Reached only when every word was accepted.
    result.ok = true;
    return result;
}

DrawTarget chooseDrawTarget(const Options& options, const char* xscreensaverWindow) {
    DrawTarget target;
    if (options.windowId) {
        // Returns before perMonitor is set, so a window given by id keeps it false even when -root
        // is there too.
        target.kind = DrawTarget::givenWindow;
        target.windowId = *options.windowId;
        return target;
    }
    // Without -root the environment variable is not looked at.
    if (!options.root) return target;
    target.perMonitor = true;
    // A variable that is set but empty counts as unset and leads to the root window.
    if (xscreensaverWindow != nullptr && *xscreensaverWindow != '\0') {
        if (auto id = parseWindowId(xscreensaverWindow)) {
            target.kind = DrawTarget::givenWindow;
            target.windowId = *id;
        } else {
            // A malformed id is reported, not replaced by the root window.
            target.kind = DrawTarget::invalid;
            target.error = std::string("bad XSCREENSAVER_WINDOW \"") + boundedForLine(xscreensaverWindow) +
                           "\": expected 0x... hex or decimal";
        }
        return target;
    }
    target.kind = DrawTarget::rootWindow;
    return target;
}

std::string usageText(const char* programName) {
    // The program's name is outside text too, so its control characters are escaped before it is
    // printed.
    const std::string p = programName ? escapedForLine(programName) : "velstrade";
    // The defaults quoted here, such as 1600x900, are typed by hand: a change to the initial
    // values in Options must be repeated in this text.
    return "usage: " + p + " [options]\n"
           "Animates a small traffic world in a window, on the root window or in a given window;\n"
           "with -root on a Wayland compositor, on every output behind the windows.\n"
           "\n"
           "  -root                draw on $XSCREENSAVER_WINDOW, or on the root window when unset\n"
           "  -window-id ID        draw in window ID (0x... hex or decimal); wins over -root\n"
           "  -display NAME        the X display to use (default: $DISPLAY)\n"
           "  -geometry WxH[+X+Y]  size (default 1600x900) and place of its own window\n"
           "  --layer L            on Wayland with -root: background (default) or overlay, above\n"
           "                       every window, ending at the first key, button or motion\n"
           "  -output NAME         on Wayland with -root: only the output NAME (default: every\n"
           "                       output, or $SWAYLOCK_PLUGIN_OUTPUT_NAME)\n"
           "  -delay USECS         wait this long between frames (default: the display's refresh,\n"
           "                       half of it on battery; 0: as fast as it can)\n"
           "  --full-rate-on-battery\n"
           "                       the display's full rate on battery and in the power-saver\n"
           "                       profile too\n"
           "  -fps                 show the frame rate\n"
           "  -db                  a second buffer, swapped in whole where parts of it cannot\n"
           "                       be presented (default: one buffer, or a second one for\n"
           "                       what changed)\n"
           "  --seed N             a reproducible world: srand(N) in place of the clock\n"
           "  --frames N           exit after N frames\n"
           "  --screenshot F.png   write the last frame to F.png at exit\n"
           "  --full-redraw        draw every frame whole (default with software GL: only what\n"
           "                       changed since the last frame is drawn and presented)\n"
           "  --stats              at exit: frames, mean frame time, world build time, each view's\n"
           "                       frames and time unseen, first frame, display refresh\n"
           "  --syslog             also send event lines to the system log\n"
           "  --help, --version\n"
           "  -install, -visual V, -mono\n"
           "                       XScreenSaver's colormap, visual and monochrome switches:\n"
           "                       accepted and ignored\n"
           "Options take one dash or two.\n"
           "Signals: TERM, INT or HUP end it (with its --stats); USR1 builds a new world.\n";
}
