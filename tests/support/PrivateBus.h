// A D-Bus bus of the test's own standing in for the system bus: a
// dbus-daemon listening on an abstract socket (nothing left in the file
// system), and python-dbusmock's templates on it in place of UPower and
// power-profiles-daemon; a property set on them as another client would.
// Everything it starts ends with it. Depends on POSIX and sd-bus.
#pragma once

#include <sys/types.h>

#include <string>

namespace harness {

class PrivateBus {
public:
    PrivateBus();  // address() empty when the daemon did not start
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // For $DBUS_SYSTEM_BUS_ADDRESS.
    const std::string& address() const { return address_; }
    // Starts a dbusmock template ("upower", "power_profiles_daemon") with
    // its parameters as JSON, and waits until it holds its name; false when
    // it did not within `seconds`.
    bool startMock(const std::string& templateName, const std::string& json, const std::string& busName,
                   double seconds = 20);
    // Ends the mock started last, as a service that stops.
    void stopMock();
    // Sets a property of a mock, which tells its PropertiesChanged: `type`
    // 'b' (value "true" or "false") or 's'. False when the call failed.
    bool setProperty(const std::string& busName, const std::string& path, const std::string& interface,
                     const std::string& property, char type, const std::string& value);
    // Ends the daemon at once (SIGKILL), as a bus that goes away.
    void kill();
    // Stops and continues the daemon, as a stalled bus.
    void stall();
    void resume();

private:
    pid_t daemon_ = -1;
    pid_t mock_ = -1;
    std::string address_;
};

}  // namespace harness
