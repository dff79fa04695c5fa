// The private bus: dbus-daemon with the session bus's rules on an abstract
// socket it picks, its address read from a pipe; the mocks are Debian's
// python3-dbusmock, run by the system's Python.
#include "support/PrivateBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace harness {

namespace {

// Runs argv with stdout on `outFd` (-1: /dev/null), stderr on /dev/null and
// $DBUS_SYSTEM_BUS_ADDRESS set to `address` when given.
pid_t spawn(const std::vector<std::string>& argv, int outFd, const std::string& address) {
    const pid_t pid = fork();
    // The parent returns here, and so does a failed fork with -1; end(), stall() and resume() act
    // on ids above zero only, so the failed one needs no special case.
    if (pid != 0) return pid;
    const int null = open("/dev/null", O_RDWR);
    dup2(outFd >= 0 ? outFd : null, 1);
    dup2(null, 2);
    dup2(null, 0);
    if (!address.empty()) setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp failed. _exit skips the exit handlers and the unwritten stdio
    // buffers the child has copied from the test.
    _exit(127);
}

// Signals the child, reaps it and sets the caller's own variable to -1, so that ending it twice,
// as the destructor does after kill(), has no effect. A stopped process acts on SIGTERM only once
// it is continued. The wait has no time limit.
void end(pid_t& pid, int signal) {
    if (pid <= 0) return;
    ::kill(pid, signal);
    ::kill(pid, SIGCONT);  // a stalled one too
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

// A connection of the test's own to the bus.
sd_bus* connect(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    // A dbus-daemon takes no calls before the client's Hello; marking the connection as a bus
    // client makes sd-bus send it on start.
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

// A failed call leaves `owned` at 0, so an error reads as "no owner yet" and startMock asks again.
bool hasOwner(sd_bus* bus, const std::string& name) {
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int owned = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error, &reply, "s", name.c_str()) >= 0) {
        sd_bus_message_read(reply, "b", &owned);
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return owned != 0;
}

}  // namespace

PrivateBus::PrivateBus() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    // The child's stdout is dup2'ed, which drops the close-on-exec flag.
    daemon_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                     "--address=unix:abstract=/velstrade-test/" + std::to_string(getpid())},
                    out[1], "");
    // With the parent's copy of the write end still open, a daemon that died would give no end of
    // file below, only the poll's time-out.
    close(out[1]);
    std::string text;
    pollfd fd{out[0], POLLIN, 0};
    // The address may come in pieces. The 10 s are for each piece, not for the whole line.
    while (text.find('\n') == std::string::npos && poll(&fd, 1, 10000) > 0) {
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // Only a complete line counts; a daemon that stopped halfway leaves address_ empty, which
    // startMock refuses.
    if (text.find('\n') != std::string::npos) address_ = text.substr(0, text.find('\n'));
}

// The mock goes first, while the bus it is connected to still runs.
PrivateBus::~PrivateBus() {
    stopMock();
    end(daemon_, SIGTERM);
}

bool PrivateBus::startMock(const std::string& templateName, const std::string& json, const std::string& busName,
                           double seconds) {
    if (address_.empty()) return false;
    // "--system" finds this bus through the environment variable that spawn sets from address_.
    mock_ = spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", templateName, "-p", json}, -1,
                  address_);
    sd_bus* bus = connect(address_);
    if (bus == nullptr) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool owned = false;
    // The name is asked for before the clock is read, so there is at least one query even with
    // `seconds` at 0.
    while (!(owned = hasOwner(bus, busName)) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sd_bus_unref(bus);
    return owned;
}

void PrivateBus::stopMock() { end(mock_, SIGTERM); }

bool PrivateBus::setProperty(const std::string& busName, const std::string& path, const std::string& interface,
                             const std::string& property, char type, const std::string& value) {
    sd_bus* bus = connect(address_);
    if (bus == nullptr) return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = 0;
    if (type == 'b') {
        // A variant is passed as its type string and then its value. sd-bus takes a "b" as an int,
        // hence 1 or 0; text other than "true" counts as false.
        r = sd_bus_call_method(bus, busName.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Set", &error,
                               nullptr, "ssv", interface.c_str(), property.c_str(), "b", value == "true" ? 1 : 0);
    } else {
        // Each type other than 'b' is sent as a string.
        r = sd_bus_call_method(bus, busName.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Set", &error,
                               nullptr, "ssv", interface.c_str(), property.c_str(), "s", value.c_str());
    }
    sd_bus_error_free(&error);
    sd_bus_unref(bus);
    return r >= 0;
}

// end() also resets daemon_, so a later stall() or resume() does nothing; address_ keeps the dead
// bus's address.
void PrivateBus::kill() { end(daemon_, SIGKILL); }

void PrivateBus::stall() {
    if (daemon_ > 0) ::kill(daemon_, SIGSTOP);
}

void PrivateBus::resume() {
    if (daemon_ > 0) ::kill(daemon_, SIGCONT);
}

}  // namespace harness
