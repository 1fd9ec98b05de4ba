// The texts of the sample program and the small pieces of work on them that
// need no window: the process code typed into the combo, the lines of an XML
// file handed to get_xmldat, and the result document made fit for the memo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace betpilot::sample {

// Application title and window caption.
extern const char kTitle[];

// The library file, loaded by name on every press.
extern const char kLibraryFile[];

// The items of cb_proccd, in order: the code, a colon and its label.
extern const std::vector<std::string> kProcessCodeItems;

// Sizes of the buffers handed to the library.
constexpr std::size_t kResultBufferSize = 65535;
constexpr std::size_t kXmlBufferSize = 1024;  // the key buffer and the value buffer

// The messages of the program.
std::string load_failed_message();                      // the library could not be loaded
std::string address_failed_message(const char* entry);  // an entry point is missing
std::string no_xml_file_message();                      // e_xml names no file
std::string return_value_message(std::int32_t result);  // "戻り値：" + result in decimal

// The process code of the combo's text: its first three characters read as
// a decimal integer (an optional sign and digits, nothing else); 0 when they
// are not one, and for an empty text. "740 and more" gives 740, "74" 74.
std::int32_t process_code_of(const std::string& combo_text);

// The text of a buffer the library filled: its bytes up to the first zero
// byte (or its end when there is none), every line end made CR LF so that a
// multi-line edit shows the line breaks.
std::string memo_text(const char* buffer, std::size_t size);

}  // namespace betpilot::sample
