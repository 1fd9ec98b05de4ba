// Checks of a decoded bet against the race day.
#pragma once

#include <string>

#include "model.h"

namespace ipatsim {

// Empty when the bet can be sold, else the reason (ASCII). May normalise
// the bet: a trifecta's position 54 counts as horse 18 of group 3 only in
// a race of 18 runners, otherwise it is the multi flag alone.
std::string check_bet(const World& world, Bet& bet);

}  // namespace ipatsim
