// lock_parent [--frames N] PROGRAM ARGS...: plays a lock screen's part for
// the program it runs behind the lock, as such a lock screen documents it:
// it is the program's whole compositor, over a connection handed over in
// WAYLAND_SOCKET, with no DISPLAY and no WAYLAND_DISPLAY, offering only
// wl_compositor 4, wl_shm, one 1024x576 output and the layer shell. It
// checks what the program owes it: connected within 2.5 s and drawn within
// 4 s; one surface per output at exactly the size it was configured to,
// never unmapped; a first frame that is not white; and, once it has taken N
// frames (10) and closes the connection, an end with status 0. Prints one
// line per finding; exit status 0 when every one held, 1 when one did not,
// 2 for a usage or start-up fault. Depends on libwayland-server and the
// layer-shell protocol's server code.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "layer-shell-server-protocol.h"

namespace {

// The one output's mode, the size sent in the layer surface's configure and the size checked on
// each committed shared-memory buffer all come from this pair, so they agree by construction.
constexpr int outputWidth = 1024, outputHeight = 576;
// Both deadlines count from just before the fork, so the program's exec and start-up are included.
// The failure messages in main spell these numbers out again, so a change here needs one there.
constexpr double connectWithinSeconds = 2.5;
constexpr double drawWithinSeconds = 4.0;
// How long the program may take to end once its connection is closed: a
// wide bound, the process's own teardown included.
constexpr double endWithinSeconds = 10.0;

// Monotonic, so setting the wall clock during a run cannot stretch or shorten a deadline.
double seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// What wl_surface requests have set up. Attach and frame only fill the pending fields, and
// surfaceCommit applies and empties them, as the protocol's double-buffered state requires.
struct Surface {
    wl_resource* resource = nullptr;
    // Null has two meanings, told apart by `attached`: with it set, the client attached a null
    // buffer to unmap the surface; without it, the commit brings no buffer at all.
    wl_resource* pendingBuffer = nullptr;
    bool attached = false;  // an attach came since the last commit
    std::vector<wl_resource*> pendingCallbacks;
    bool layer = false;
    bool configured = false;
    // Set by the first shared-memory buffer committed and not reset afterwards, so the first-frame
    // check runs once per surface.
    bool mapped = false;
};

// The state of the whole run, kept in one global because libwayland's C callbacks and main's loop
// both work on it. A time of -1 means that the event has not happened yet.
struct Parent {
    wl_display* display = nullptr;
    double startedAt = 0;
    double connectedAt = -1;
    double firstFrameAt = -1;
    long framesWanted = 10;
    // Counts commits that bring a shared-memory buffer. A commit without a new buffer, such as a
    // layer surface's initial one, does not add to it.
    long frames = 0;
    int surfacesMade = 0;
    int layerSurfaces = 0;
    bool failed = false;
    std::vector<Surface*> surfaces;
    std::vector<wl_resource*> callbacks;  // to be called back at the next turn
    std::vector<wl_resource*> released;   // buffers to give back
    wl_client* client = nullptr;

    // Records the finding and returns, so one run can print several. `failed` stays set and
    // decides the exit status at the end of main.
    void fail(const std::string& why) {
        std::printf("FAIL: %s\n", why.c_str());
        failed = true;
    }
    // The socket is connected before the program even starts, so "connected" is taken as the first
    // request to reach a handler that calls this: binding the compositor, making a surface or
    // committing one. Later calls leave the time alone.
    void noteRequest() {
        if (connectedAt < 0) connectedAt = seconds();
    }
};

Parent g;

// ---- wl_region: taken and ignored -----------------------------------------

void regionDestroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
void regionAdd(wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
// Filled by position in the protocol's order: destroy, add, subtract. The last two have the same
// signature, so one empty function does for both.
const struct wl_region_interface regionImplementation = {regionDestroy, regionAdd, regionAdd};

// ---- wl_surface -------------------------------------------------------------

Surface& surfaceOf(wl_resource* resource) { return *static_cast<Surface*>(wl_resource_get_user_data(resource)); }

void surfaceDestroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
void surfaceAttach(wl_client*, wl_resource* resource, wl_resource* buffer, std::int32_t, std::int32_t) {
    Surface& s = surfaceOf(resource);
    s.pendingBuffer = buffer;
    s.attached = true;
}
void surfaceDamage(wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
// The callback is held on the surface until the next commit, since a frame request belongs to the
// commit that follows it. It needs no implementation, as wl_callback has no requests.
void surfaceFrame(wl_client* client, wl_resource* resource, std::uint32_t id) {
    wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
    surfaceOf(resource).pendingCallbacks.push_back(callback);
}
void surfaceRegion(wl_client*, wl_resource*, wl_resource*) {}

// Mostly black, or at least not mostly white: XRGB8888 pixels.
bool mostlyWhite(const std::uint8_t* pixels, int width, int height, int stride) {
    long white = 0;
    for (int y = 0; y < height; ++y) {
        // Steps by the stride, not by 4 * width, because rows may carry padding at their end.
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            // The three colour bytes must all pass 200. The fourth byte is unused in this format
            // and is not looked at.
            if (row[4 * x] > 200 && row[4 * x + 1] > 200 && row[4 * x + 2] > 200) ++white;
        }
    }
    // Strictly more than half: of 1024 x 576 = 589824 pixels, 294912 white ones still pass and
    // 294913 do not. Doubling the count avoids rounding in a division.
    return white * 2 > static_cast<long>(width) * height;
}

void surfaceCommit(wl_client*, wl_resource* resource) {
    Surface& s = surfaceOf(resource);
    g.noteRequest();
    // Without this test a commit that only asks for a frame callback would look like an unmapping,
    // as pendingBuffer is null then too.
    if (s.attached) {
        s.attached = false;
        if (s.pendingBuffer == nullptr) {
            if (s.mapped) g.fail("the surface was unmapped (a null buffer attached)");
        } else if (wl_shm_buffer* shm = wl_shm_buffer_get(s.pendingBuffer)) {
            const int width = wl_shm_buffer_get_width(shm), height = wl_shm_buffer_get_height(shm);
            // A wrong size is a finding but does not stop the run: the buffer still counts as a
            // frame and is given back below.
            if (width != outputWidth || height != outputHeight) {
                g.fail("a buffer of " + std::to_string(width) + "x" + std::to_string(height) + " for a surface of " +
                       std::to_string(outputWidth) + "x" + std::to_string(outputHeight));
            }
            if (!s.mapped) {
                s.mapped = true;
                g.firstFrameAt = seconds();
                // The pixels are in memory shared with the program. Begin and end let libwayland
                // handle the fault if the program shrinks the pool during the read, so the read
                // has to stay between them.
                wl_shm_buffer_begin_access(shm);
                const bool white = mostlyWhite(static_cast<const std::uint8_t*>(wl_shm_buffer_get_data(shm)), width,
                                               height, wl_shm_buffer_get_stride(shm));
                wl_shm_buffer_end_access(shm);
                if (white) g.fail("the first frame is white");
            }
            ++g.frames;
            // Released in callBack, not here. A client that waits for its buffers would stall if
            // they were not given back.
            g.released.push_back(s.pendingBuffer);
        }
        s.pendingBuffer = nullptr;
    }
    // Outside the buffer test on purpose: a commit without a buffer gets its frame callbacks as
    // well.
    g.callbacks.insert(g.callbacks.end(), s.pendingCallbacks.begin(), s.pendingCallbacks.end());
    s.pendingCallbacks.clear();
}
void surfaceTransform(wl_client*, wl_resource*, std::int32_t) {}
void surfaceDamageBuffer(wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
// Filled by position, so the order must stay the protocol's. surfaceRegion serves the opaque and
// the input region, surfaceTransform the buffer's transform and scale. The null last entry is for
// a request newer than version 4, the highest the compositor global offers, so libwayland does not
// dispatch it.
const struct wl_surface_interface surfaceImplementation = {
    surfaceDestroy, surfaceAttach,    surfaceDamage,    surfaceFrame,       surfaceRegion, surfaceRegion,
    surfaceCommit,  surfaceTransform, surfaceTransform, surfaceDamageBuffer, nullptr};

// The resource's destructor, run for a destroy request as well as when the client goes. It is what
// frees the Surface made in createSurface, so surfaceDestroy only destroys the resource.
void surfaceGone(wl_resource* resource) {
    Surface* s = &surfaceOf(resource);
    for (auto it = g.surfaces.begin(); it != g.surfaces.end(); ++it) {
        if (*it == s) {
            g.surfaces.erase(it);
            break;
        }
    }
    delete s;
}

// ---- wl_compositor ----------------------------------------------------------

void createSurface(wl_client* client, wl_resource* resource, std::uint32_t id) {
    g.noteRequest();
    auto* s = new Surface;
    // The surface takes the version the client bound the compositor at, which bounds the requests
    // it may send.
    s->resource = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(resource), id);
    wl_resource_set_implementation(s->resource, &surfaceImplementation, s, surfaceGone);
    g.surfaces.push_back(s);
    ++g.surfacesMade;
}
void createRegion(wl_client* client, wl_resource* resource, std::uint32_t id) {
    wl_resource* region = wl_resource_create(client, &wl_region_interface, wl_resource_get_version(resource), id);
    wl_resource_set_implementation(region, &regionImplementation, nullptr, nullptr);
}
const struct wl_compositor_interface compositorImplementation = {createSurface, createRegion};

void bindCompositor(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    g.noteRequest();
    wl_resource* resource = wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &compositorImplementation, nullptr, nullptr);
}

// ---- wl_output ----------------------------------------------------------------

void outputRelease(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
const struct wl_output_interface outputImplementation = {outputRelease};

void bindOutput(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &outputImplementation, nullptr, nullptr);
    wl_output_send_geometry(resource, 0, 0, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "lock", "parent",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    // The refresh rate is in millihertz: 60000 is 60 Hz.
    wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, outputWidth, outputHeight, 60000);
    // An event newer than the version the client bound must not be sent, hence the tests. Done
    // comes last, as it tells the client that the batch of properties is complete.
    if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) wl_output_send_scale(resource, 1);
    if (version >= WL_OUTPUT_NAME_SINCE_VERSION) wl_output_send_name(resource, "LOCK-1");
    if (version >= WL_OUTPUT_DESCRIPTION_SINCE_VERSION) wl_output_send_description(resource, "the lock's output");
    if (version >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(resource);
}

// ---- the layer shell ------------------------------------------------------------

struct LayerSurface {
    Surface* surface;
    wl_resource* resource;
};

void layerSetSize(wl_client*, wl_resource*, std::uint32_t, std::uint32_t) {}
void layerSetAnchor(wl_client*, wl_resource*, std::uint32_t) {}
void layerSetZone(wl_client*, wl_resource*, std::int32_t) {}
void layerSetMargin(wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
void layerSetKeyboard(wl_client*, wl_resource*, std::uint32_t) {}
void layerGetPopup(wl_client*, wl_resource*, wl_resource*) {}
void layerAck(wl_client*, wl_resource*, std::uint32_t) {}
void layerDestroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
void layerSetLayer(wl_client*, wl_resource*, std::uint32_t) {}
// By position in the protocol's order again. The handlers other than destroy ignore what they are
// given: the size configured is the output's whatever the program asks for, and its
// acknowledgement is not checked.
const struct zwlr_layer_surface_v1_interface layerImplementation = {
    layerSetSize, layerSetAnchor, layerSetZone, layerSetMargin, layerSetKeyboard,
    layerGetPopup, layerAck,      layerDestroy, layerSetLayer};

void getLayerSurface(wl_client* client, wl_resource* shell, std::uint32_t id, wl_resource* surface, wl_resource*,
                     std::uint32_t, const char*) {
    Surface& s = surfaceOf(surface);
    wl_resource* resource =
        wl_resource_create(client, &zwlr_layer_surface_v1_interface, wl_resource_get_version(shell), id);
    wl_resource_set_implementation(resource, &layerImplementation, &s, nullptr);
    s.layer = true;
    // Counts surfaces made over the whole run, so one destroyed and made again counts as two and
    // fails the check at the end.
    ++g.layerSurfaces;
    // Configured at once, to the output's size: the program's initial
    // commit comes after.
    zwlr_layer_surface_v1_send_configure(resource, 1, outputWidth, outputHeight);
    s.configured = true;
}
void shellDestroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
const struct zwlr_layer_shell_v1_interface shellImplementation = {getLayerSurface, shellDestroy};

void bindShell(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &zwlr_layer_shell_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &shellImplementation, nullptr, nullptr);
}

// Frames are called back and buffers given back at each turn of the loop.
void callBack() {
    // Buffers go back before the frame callbacks, so a program that draws on a callback already
    // has the release in its queue.
    for (wl_resource* buffer : g.released) wl_buffer_send_release(buffer);
    g.released.clear();
    const std::uint32_t now = static_cast<std::uint32_t>(seconds() * 1000);
    for (wl_resource* callback : g.callbacks) {
        wl_callback_send_done(callback, now);
        // Done is the last event of a wl_callback, so its resource ends here. Clearing the list
        // afterwards keeps it from being used again next turn.
        wl_resource_destroy(callback);
    }
    g.callbacks.clear();
}

// Runs when main destroys the client and also when the program drops the connection itself. The
// null tells main that there is no client left to destroy.
void onClientGone(wl_listener*, void*) { g.client = nullptr; }
wl_listener clientGone = {{}, onClientGone};

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--frames") == 0) {
        g.framesWanted = std::atol(argv[2]);
        first = 3;
    }
    // atol gives 0 for text that is no number, so that ends here too, as does "--frames 5" with no
    // program after it.
    if (first >= argc || g.framesWanted < 1) {
        std::fprintf(stderr, "usage: lock_parent [--frames N] PROGRAM ARGS...\n");
        return 2;
    }
    g.display = wl_display_create();
    if (g.display == nullptr || wl_display_init_shm(g.display) != 0) return 2;
    wl_global_create(g.display, &wl_compositor_interface, 4, nullptr, bindCompositor);
    wl_global_create(g.display, &wl_output_interface, 4, nullptr, bindOutput);
    wl_global_create(g.display, &zwlr_layer_shell_v1_interface, 4, nullptr, bindShell);

    int pair[2];
    // Close-on-exec on both ends keeps the parent's end out of the program. If the program held a
    // copy, it would not see the connection close.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 2;
    g.startedAt = seconds();
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        // dup clears the close-on-exec flag, so this copy alone survives the exec.
        // libwayland-client finds its number in WAYLAND_SOCKET.
        const int fd = dup(pair[1]);  // without close-on-exec
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("WAYLAND_SOCKET", std::to_string(fd).c_str(), 1);
        execvp(argv[first], argv + first);
        // Reached only if the exec failed. The loop then sees a child that ended before its
        // connection closed, and the run fails.
        _exit(127);
    }
    // Kept open here, this copy would hide the program's hang-up from the server's end.
    close(pair[1]);
    g.client = wl_client_create(g.display, pair[0]);
    if (g.client == nullptr) return 2;
    wl_client_add_destroy_listener(g.client, &clientGone);

    wl_event_loop* loop = wl_display_get_event_loop(g.display);
    bool closed = false;
    double closedAt = 0;
    // Stays -1 while the child has not been reaped; a status from waitpid is not negative. After
    // the loop it tells whether the child still has to be killed.
    int status = -1;
    for (;;) {
        // Sends what the last turn's callBack queued before the loop sleeps, for up to 16 ms.
        // Without it the program would wait for callbacks that sit in a buffer here.
        wl_display_flush_clients(g.display);
        wl_event_loop_dispatch(loop, 16);
        callBack();
        const double now = seconds() - g.startedAt;
        int raw = 0;
        if (waitpid(child, &raw, WNOHANG) == child) {
            status = raw;
            break;
        }
        if (g.connectedAt < 0 && now > connectWithinSeconds) {
            g.fail("no request within 2.5 s");
            break;
        }
        if (g.firstFrameAt < 0 && now > drawWithinSeconds) {
            g.fail("no frame within 4 s");
            break;
        }
        // Comes after callBack in the turn, so the lists of callbacks and buffers are empty when
        // the client and its resources are destroyed.
        if (!closed && g.frames >= g.framesWanted) {
            // The lock is over: the connection closes, and the program ends.
            closed = true;
            closedAt = seconds();
            if (g.client != nullptr) wl_client_destroy(g.client);
        }
        if (closed && seconds() - closedAt > endWithinSeconds) {
            g.fail("the program did not end once its connection closed");
            break;
        }
    }
    // A missed deadline broke the loop with the child running: it is killed and reaped, so that no
    // process outlives the test.
    if (status < 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    } else if (!closed) {
        g.fail("the program ended before its connection closed");
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        g.fail(WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status)) + " once its connection closed"
                                 : "killed by signal " + std::to_string(WTERMSIG(status)));
    }
    if (g.connectedAt >= 0) std::printf("connected after %.0f ms\n", 1000 * (g.connectedAt - g.startedAt));
    if (g.firstFrameAt >= 0) std::printf("first frame after %.0f ms\n", 1000 * (g.firstFrameAt - g.startedAt));
    std::printf("%ld frames on %d surface(s), %d of them layer surfaces\n", g.frames, g.surfacesMade, g.layerSurfaces);
    // Has to come before the closing lines, as they read `failed`.
    if (g.layerSurfaces != 1) g.fail("not one layer surface for the one output");
    if (g.client != nullptr) wl_client_destroy(g.client);
    wl_display_destroy(g.display);
    if (!g.failed) std::printf("ok: the program kept the lock screen's contract\n");
    return g.failed ? 1 : 0;
}
