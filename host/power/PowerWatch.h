// Whether the machine saves power: on battery, as UPower says on the system
// bus (OnBattery), or in power-profiles-daemon's power-saver profile. A
// thread of its own follows both (their PropertiesChanged, and the services
// coming and going), so that the frame loop only reads a word and never
// waits on the bus. No bus, no UPower, or the bus going away: no saving, and
// nothing said. Depends on sd-bus (libsystemd) and the engine's PowerSaving.
#pragma once

#include <functional>

#include "host/engine/Engine.h"

// What UPower and the power profile say, as the watch last heard it.
struct PowerFacts {
    bool onBattery = false;
    bool powerSaverProfile = false;  // power-profiles-daemon, under either of its names
};

// The rule: on battery wins over the profile, as it says more.
PowerSaving powerSavingOf(const PowerFacts& facts);

// Starts the watch on the system bus ($DBUS_SYSTEM_BUS_ADDRESS, else the
// usual socket). The function gives the latest answer at once; the watch
// ends, its thread joined, with the last copy of the function.
std::function<PowerSaving()> watchPower();
