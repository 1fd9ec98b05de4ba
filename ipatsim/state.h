// The state file (--state FILE): what a day has become while the simulator
// ran, so that a simulator started again on the file goes on with that day.
// The Service writes it after every change and reads it at its start
// (Service::restore_state in state.cpp); this header has the pieces that
// need no service: receipts and bets as JSON, and the file's replacement.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "model.h"

namespace ipatsim {

// The value of the file's "format" key: a file without it is no state file.
inline constexpr char kStateFormat[] = "ipatsim-state-1";

// A bet or a receipt with everything the pages show of it (texts in UTF-8);
// the readers throw std::runtime_error with a plain reason.
nlohmann::json bet_state(const Bet& bet);
Bet bet_from_state(const nlohmann::json& j);
nlohmann::json receipt_state(const Receipt& receipt);
Receipt receipt_from_state(const nlohmann::json& j);

// Replaces the file at path by text: written to path + ".tmp" in the same
// folder, flushed to the disk and renamed over path, so that the file is
// always either the old text or the new one whole. Empty on success, else
// why not (for a person).
std::string replace_file(const std::string& path, const std::string& text);

}  // namespace ipatsim
