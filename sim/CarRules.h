// The car rules: one car's turn in a frame. It leaves on an empty tank or
// purse, refuels at a filling station, gambles at a casino, obeys every
// traffic light in reach and steps one point along its road.
#pragma once

// Car c's turn (0 <= c < carCount). True when it removed car c; the car that
// moved down into number c then takes its own turn.
bool applyCarRules(int c);
