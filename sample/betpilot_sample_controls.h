// Small helpers for building the sample program's form out of plain Win32
// controls: fonts, containers (tab sheets and group boxes), labels, edits,
// memo, combo box, buttons, and the form's own tab order. Texts are given and
// returned in Shift-JIS; the controls are Unicode windows, so Japanese reads
// right on every Windows locale.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace betpilot::sample::ui {

// A font of the Shift-JIS character set, height in pixels; deleted with the
// object.
class Font {
  public:
    Font(const char* face, int pixel_height);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    HFONT get() const { return font_; }

  private:
    HFONT font_;
};

// Registers the window classes of the containers; call once before creating any.
bool register_classes(HINSTANCE instance);

// A tab sheet: a plain container. Like every container here it hands the
// commands and notifications of its controls on to the top-level window, so
// the form sees the clicks of all its buttons.
HWND create_sheet(HWND parent, const char* caption, const RECT& bounds, bool visible);

// A group box: a container that draws an etched frame with its caption.
// Its children are placed relative to its top-left corner.
HWND create_group_box(HWND parent, const char* caption, int x, int y, int width, int height, HFONT font);

// A right-aligned label of fixed size.
HWND create_label(HWND parent, const char* text, int x, int y, int width, int height, HFONT font);

// A single-line edit, empty; extra_style adds e.g. ES_PASSWORD.
HWND create_edit(HWND parent, int x, int y, int width, int height, HFONT font, DWORD extra_style = 0);

// A multi-line edit with both scroll bars and no length limit of its own.
HWND create_memo(HWND parent, int x, int y, int width, int height, HFONT font);

// A combo box that takes free text as well as one of items; height is the
// height of its closed edit part, the list shows up to eight items.
HWND create_combo(HWND parent, int x, int y, int width, int height, HFONT font, const std::vector<std::string>& items);

HWND create_button(HWND parent, const char* text, int x, int y, int width, int height, HFONT font);

// The text of a window or control in Shift-JIS, and setting it.
std::string window_text(HWND window);
void set_window_text(HWND window, const std::string& text);

// The order in which Tab and Shift+Tab move the focus among the form's
// controls; hidden and disabled controls are passed over.
class TabOrder {
  public:
    void add(HWND control) { controls_.push_back(control); }
    // The first control that can take the focus, or null.
    HWND first() const;
    // Moves the focus when msg is a Tab key press within the form; true when
    // the message was used up.
    bool handle(HWND form, const MSG& msg) const;

  private:
    bool can_focus(HWND control) const;
    std::vector<HWND> controls_;
};

// Gives a control the focus, selecting the text of edits as the dialog
// manager does.
void focus_control(HWND control);

}  // namespace betpilot::sample::ui
