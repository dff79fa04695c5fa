// The power watch's thread: one sd-bus connection to the system bus, every
// call on it asynchronous, so that the thread waits only in poll, on the
// bus and on a wake-up the watch's end writes. Each service's value is read
// with Properties.Get at the start, again whenever the service says that it
// changed (PropertiesChanged) and whenever the service comes; a service that
// goes counts as saying no. Calls never start a service that is not running.
// Depends on sd-bus and POSIX.
#include "host/power/PowerWatch.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

PowerSaving powerSavingOf(const PowerFacts& facts) {
    if (facts.onBattery) return PowerSaving::onBattery;
    if (facts.powerSaverProfile) return PowerSaving::powerSaver;
    return PowerSaving::none;
}

namespace {

// A service that says one thing the watch follows.
struct Service {
    const char* name;       // its well-known name on the bus
    const char* path;       // its object
    const char* interface;  // the interface that holds the property
    const char* property;
    char type;              // 'b', or 's' compared with `saving`
    const char* saving;     // for 's': the value that means saving power
};

// UPower, and power-profiles-daemon under its first name and the one it has
// as part of UPower's family (newer releases answer to both).
constexpr Service services[] = {
    {"org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery", 'b', nullptr},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles", "ActiveProfile", 's',
     "power-saver"},
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
     "org.freedesktop.UPower.PowerProfiles", "ActiveProfile", 's', "power-saver"},
};
constexpr int serviceCount = sizeof services / sizeof services[0];

struct Watch;

// What the thread keeps of one service.
struct Followed {
    Watch* watch = nullptr;
    const Service* service = nullptr;
    bool says = false;  // on battery, or in the power-saver profile
};

struct Watch {
    std::atomic<int> saving{static_cast<int>(PowerSaving::none)};
    int wakeFd = -1;
    pthread_t thread{};
    bool running = false;
    Followed followed[serviceCount];

    ~Watch() {
        if (running) {
            const std::uint64_t one = 1;
            ssize_t written = write(wakeFd, &one, sizeof one);
            (void)written;  // an eventfd takes it unless its count is full, which also wakes
            pthread_join(thread, nullptr);
        }
        if (wakeFd >= 0) close(wakeFd);
    }

    void publish() {
        PowerFacts facts;
        facts.onBattery = followed[0].says;
        facts.powerSaverProfile = followed[1].says || followed[2].says;
        saving.store(static_cast<int>(powerSavingOf(facts)), std::memory_order_relaxed);
    }
};

// The reply to Properties.Get: the value, or an error (the service is not
// there) that says no.
int onValue(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
    Followed& f = *static_cast<Followed*>(userdata);
    bool says = false;
    if (!sd_bus_message_is_method_error(reply, nullptr)) {
        const char contents[2] = {f.service->type, '\0'};
        if (sd_bus_message_enter_container(reply, 'v', contents) > 0) {
            if (f.service->type == 'b') {
                int value = 0;
                if (sd_bus_message_read_basic(reply, 'b', &value) > 0) says = value != 0;
            } else {
                const char* value = nullptr;
                if (sd_bus_message_read_basic(reply, 's', &value) > 0 && value != nullptr) {
                    says = std::strcmp(value, f.service->saving) == 0;
                }
            }
        }
    }
    f.says = says;
    f.watch->publish();
    return 0;
}

// Asks the service for its value, without starting it when it is not
// running.
void askValue(sd_bus* bus, Followed& f) {
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, f.service->name, f.service->path,
                                       "org.freedesktop.DBus.Properties", "Get") < 0) {
        return;
    }
    if (sd_bus_message_set_auto_start(call, 0) >= 0 &&
        sd_bus_message_append(call, "ss", f.service->interface, f.service->property) >= 0) {
        sd_bus_call_async(bus, nullptr, call, onValue, &f, 0);
    }
    sd_bus_message_unref(call);
}

// Any change of the service's properties: its value is asked again, from
// the service itself, whoever sent the signal.
int onChanged(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
    askValue(sd_bus_message_get_bus(message), *static_cast<Followed*>(userdata));
    return 0;
}

// The service came (asked at once) or went (says no).
int onOwner(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
    Followed& f = *static_cast<Followed*>(userdata);
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0) return 0;
    if (after != nullptr && after[0] != '\0') {
        askValue(sd_bus_message_get_bus(message), f);
    } else {
        f.says = false;
        f.watch->publish();
    }
    return 0;
}

void follow(sd_bus* bus, Followed& f) {
    const std::string changed = std::string("type='signal',interface='org.freedesktop.DBus.Properties',"
                                            "member='PropertiesChanged',path='") +
                                f.service->path + "',arg0='" + f.service->interface + "'";
    const std::string owner = std::string("type='signal',sender='org.freedesktop.DBus',"
                                          "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
                              f.service->name + "'";
    sd_bus_add_match_async(bus, nullptr, changed.c_str(), onChanged, nullptr, &f);
    sd_bus_add_match_async(bus, nullptr, owner.c_str(), onOwner, nullptr, &f);
    askValue(bus, f);
}

// Milliseconds until sd-bus's own next deadline (a call's time-out), for
// poll; -1 for none.
int pollTimeoutMs(sd_bus* bus) {
    std::uint64_t at = 0;
    if (sd_bus_get_timeout(bus, &at) < 0 || at == UINT64_MAX) return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowMicros =
        static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    if (at <= nowMicros) return 0;
    const std::uint64_t ms = (at - nowMicros + 999) / 1000;
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

void* runWatch(void* arg) {
    Watch& watch = *static_cast<Watch*>(arg);
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return nullptr;  // no bus: the full rate, said nowhere
    for (Followed& f : watch.followed) follow(bus, f);
    for (;;) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0 || !sd_bus_is_open(bus)) break;  // the bus went away
        if (processed > 0) continue;
        const int events = sd_bus_get_events(bus);
        if (events < 0) break;
        pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(events), 0}, {watch.wakeFd, POLLIN, 0}};
        if (poll(fds, 2, pollTimeoutMs(bus)) < 0) continue;  // interrupted: look again
        if (fds[1].revents != 0) break;                      // the watch ends
    }
    // Whatever was said before no longer holds.
    for (Followed& f : watch.followed) f.says = false;
    watch.publish();
    sd_bus_close(bus);
    sd_bus_unref(bus);
    return nullptr;
}

}  // namespace

std::function<PowerSaving()> watchPower() {
    auto watch = std::make_shared<Watch>();
    for (int i = 0; i < serviceCount; ++i) watch->followed[i] = {watch.get(), &services[i], false};
    watch->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (watch->wakeFd >= 0) {
        // The thread takes no signal: they are the main thread's.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        watch->running = pthread_create(&watch->thread, nullptr, runWatch, watch.get()) == 0;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    return [watch] { return static_cast<PowerSaving>(watch->saving.load(std::memory_order_relaxed)); };
}
