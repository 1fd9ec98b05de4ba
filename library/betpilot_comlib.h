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

// Unattended: no message ever opens a box. Each goes to the message handler
// when one is set and to the call log of the running call when it has one;
// with neither it is kept (the latest kUnattendedKept) until a call that has
// one of them: deliver_kept_messages passes them on then.
constexpr char kUnattendedVariable[] = "BETPILOT_UNATTENDED";  // the environment's say, from the first moment
constexpr char kUnattendedSetting[] = "UNATTENDED";            // [DLL] of the settings file
constexpr std::size_t kUnattendedKept = 16;
void set_unattended(bool on);
bool unattended();
// Whether the environment variable or the base directory's settings file
// ([DLL] UNATTENDED=1) ask for it.
bool unattended_asked(const std::string& base_dir);
// Passes the messages kept so far to the handler and the running call's
// log, when there is either.
void deliver_kept_messages();

// The five-character key of the credential store, built at run time.
std::string setting_key();

// Last-modification date of the library's own file (the loaded module) as
// "YYYY.MM.DD"; none when it cannot be read.
std::optional<std::string> version_date();

}  // namespace betpilot
