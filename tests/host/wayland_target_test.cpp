// When the saver draws natively on a Wayland compositor and on which output,
// as a table of named cases: the command line and the environment in, the
// choice out.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host/wayland/WaylandTarget.h"

namespace {

// One row of the table: args hold what follows the program name. The outputName is "" when no
// output is expected, not null, since PrintTo streams it.
struct TargetCase {
    const char* name;
    std::vector<std::string> args;
    WaylandEnvironment environment;
    bool native;
    const char* outputName;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TargetCase. It leaves the environment out: OutputFromTheCommandLine prints as
// OutputFromTheCommandLine { "-root" "-output" "HEADLESS-2" } -> Wayland "HEADLESS-2".
void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name << " {";
    for (const std::string& a : c.args) *os << " \"" << a << '"';
    *os << " } -> " << (c.native ? "Wayland" : "X11") << " \"" << c.outputName << '"';
}

class WaylandTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(WaylandTargets, FollowTheCommandLineAndTheEnvironment) {
    const TargetCase& c = GetParam();
    const ParseResult parsed = parseOptions(c.args);
    // Ends the case here when the command line itself is refused, so that a parse error isn't
    // taken for a wrong choice of target.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const WaylandTarget target = chooseWaylandTarget(parsed.options, c.environment);
    EXPECT_EQ(c.native, target.native);
    // Checked for X11 results too: OutputIgnoredOnX11 passes -output DP-2 without -root and
    // expects the name to come back empty.
    EXPECT_EQ(c.outputName, target.outputName);
}

// The fields are filled by position: handed-over socket, display name, XScreenSaver window, the
// lock screen's output. A change of their order has to be followed here and in the braced rows
// below.
WaylandEnvironment display(const char* name) { return {nullptr, name, nullptr, nullptr}; }

// Native drawing takes -root plus a compositor, by socket or by a non-empty display name; an X
// window or X display named in any way overrides both. The row names become test names, so they
// must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaylandTargets,
    ::testing::Values(
        TargetCase{"RootOnACompositor", {"-root"}, display("wayland-1"), true, ""},
        TargetCase{"RootThroughAHandedOverSocket", {"-root"}, {"5", nullptr, nullptr, nullptr}, true, ""},
        TargetCase{"OwnWindowStaysX11", {}, display("wayland-1"), false, ""},
        TargetCase{"RootWithNoCompositor", {"-root"}, {}, false, ""},
        TargetCase{"EmptyWaylandDisplayIsNone", {"-root"}, display(""), false, ""},
        TargetCase{"XScreenSaverWindowWins", {"-root"}, {nullptr, "wayland-1", "0x200001", nullptr}, false, ""},
        TargetCase{"WindowIdWins", {"-root", "-window-id", "0x200001"}, display("wayland-1"), false, ""},
        TargetCase{"NamedXDisplayWins", {"-root", "-display", ":1"}, display("wayland-1"), false, ""},
        TargetCase{"OutputFromTheCommandLine", {"-root", "-output", "HEADLESS-2"}, display("wayland-1"), true,
                   "HEADLESS-2"},
        TargetCase{"OutputFromTheLockScreen", {"-root"}, {"5", nullptr, nullptr, "HEADLESS-1"}, true, "HEADLESS-1"},
        TargetCase{"CommandLineOutputWinsOverTheLockScreens", {"-root", "-output", "DP-2"},
                   {"5", nullptr, nullptr, "HEADLESS-1"}, true, "DP-2"},
        TargetCase{"OutputIgnoredOnX11", {"-output", "DP-2"}, display("wayland-1"), false, ""}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

// What keeps the saver from its compositor, told before it tries: the
// environment in, the line out (a part it must name, or empty for none).
struct FaultCase {
    const char* name;
    // In the three variables nullptr means unset, which is a different input from "": an empty
    // WAYLAND_SOCKET is a fault, an unset one is not.
    const char* waylandSocket;
    const char* waylandDisplay;
    const char* runtimeDir;
    const char* names;  // nullptr: no fault
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    // Both branches have to be std::string for the conditional to compile, and a null must not
    // reach the std::string constructor. Quotes tell an empty value from an unset one.
    auto shown = [](const char* v) { return v ? "\"" + std::string(v) + "\"" : std::string("unset"); };
    *os << c.name << " {WAYLAND_SOCKET " << shown(c.waylandSocket) << ", WAYLAND_DISPLAY " << shown(c.waylandDisplay)
        << ", XDG_RUNTIME_DIR " << shown(c.runtimeDir) << "}";
}

class EnvironmentFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(EnvironmentFaults, NameWhatIsWrongInOneLine) {
    const FaultCase& c = GetParam();
    const std::string fault = waylandEnvironmentFault(c.waylandSocket, c.waylandDisplay, c.runtimeDir);
    // Taken first, because find() must not be given a null pointer.
    if (c.names == nullptr) {
        EXPECT_EQ("", fault);
        return;
    }
    EXPECT_NE(std::string::npos, fault.find(c.names)) << fault;
    EXPECT_EQ(std::string::npos, fault.find('\n')) << fault;
}

// A good socket settles it: "5" needs neither display nor runtime folder. A bad one is a fault
// even beside a usable display, as with "abc" and wayland-1. Without a socket, a bare display name
// needs the runtime folder, while a whole path does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentFaults,
    ::testing::Values(
        FaultCase{"DisplayInTheRuntimeFolder", nullptr, "wayland-1", "/run/user/1000", nullptr},
        FaultCase{"NoRuntimeFolder", nullptr, "wayland-1", nullptr, "XDG_RUNTIME_DIR is not set"},
        FaultCase{"EmptyRuntimeFolder", nullptr, "wayland-1", "", "XDG_RUNTIME_DIR is not set"},
        FaultCase{"NoRuntimeFolderNamesTheSocket", nullptr, "wayland-7", nullptr, "wayland-7"},
        FaultCase{"WholePathNeedsNoRuntimeFolder", nullptr, "/tmp/compositor/wayland-1", nullptr, nullptr},
        FaultCase{"HandedOverSocket", "5", nullptr, nullptr, nullptr},
        FaultCase{"HandedOverSocketWinsOverTheDisplay", "5", "wayland-1", nullptr, nullptr},
        FaultCase{"SocketThatIsNoNumber", "abc", "wayland-1", "/run/user/1000", "WAYLAND_SOCKET is \"abc\""},
        FaultCase{"EmptySocket", "", "wayland-1", "/run/user/1000", "WAYLAND_SOCKET is \"\""},
        FaultCase{"NegativeSocket", "-3", nullptr, nullptr, "WAYLAND_SOCKET is \"-3\""},
        FaultCase{"SocketWithTrailingText", "5x", nullptr, nullptr, "WAYLAND_SOCKET is \"5x\""},
        FaultCase{"SocketNumberTooLong", "99999999999", nullptr, nullptr, "WAYLAND_SOCKET"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
