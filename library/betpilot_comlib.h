// Shared helpers of the library: the message box, the settings key and the
// version date shown in the progress window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "betpilot.h"

namespace betpilot {

// Message box flags: OK/Cancel with question mark, OK with exclamation mark,
// OK with information icon, and OK with the error icon.
constexpr std::uint32_t kBoxQuestion = 289;
constexpr std::uint32_t kBoxExclamation = 48;
constexpr std::uint32_t kBoxInformation = 64;
constexpr std::uint32_t kBoxError = 16;

// The box kind a text is shown with: a "?" (half or full width) asks, else a
// "!" (half or full width) warns, else it informs.
std::uint32_t message_flags(std::string_view text);

// Caption of the library's boxes: its file name without folder and
// extension, first character as is, the rest in lower case ("Betpilot").
std::string message_caption();

// Shows text in a modal box of the kind message_flags chooses (or hands it to
// the installed message handler) after resetting the mouse cursor.
void show_message(std::string_view text);

// Shows text with the given flags, the same way.
void show_message_with_flags(std::string_view text, std::uint32_t flags);

// Hands text to the installed message handler; false (and nothing shown)
// when there is none. For what must never stop an unattended caller.
bool show_message_to_handler(std::string_view text, std::uint32_t flags);

// Installs the handler that receives messages instead of boxes (null: boxes).
void set_message_handler(betpilot_message_handler handler, void* context);

// The five-character key of the credential store, built at run time.
std::string setting_key();

// Last-modification date of the library's own file (the loaded module) as
// "YYYY.MM.DD"; none when it cannot be read.
std::optional<std::string> version_date();

}  // namespace betpilot
