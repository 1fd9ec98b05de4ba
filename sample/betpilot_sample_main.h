// The main form of BETPILOT_Sample: two tabs, "IPAT" to run any process code
// through ipat_call and store the credentials through ipat_config, and "XML"
// to read one value out of an XML file through get_xmldat. The program holds
// no IPAT logic: it collects the arguments, calls the library and shows what
// comes back. The library is loaded by file name on every press and unloaded
// again before the press ends.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <memory>
#include <string>

#include "betpilot_sample_controls.h"

namespace betpilot::sample {

class Tf_main {
  public:
    Tf_main();
    ~Tf_main();
    Tf_main(const Tf_main&) = delete;
    Tf_main& operator=(const Tf_main&) = delete;

    // Creates the window, centred on the desktop, and all its controls.
    bool create(HINSTANCE instance);
    HWND handle() const { return handle_; }
    // Gives the focus to the first control of the tab order.
    void focus_first();
    // Moves the focus on Tab and Shift+Tab; true when msg was used up.
    bool handle_tab_key(const MSG& msg) const { return tab_order_.handle(handle_, msg); }

    // The click handlers of the buttons.
    void b_ipat_callClick();
    void b_ipat_configClick();
    void b_get_xmldatClick();
    void b_open_procdataClick();
    void b_open_logClick();
    void b_open_xmlClick();
    void b_quitClick();

  private:
    static LRESULT CALLBACK window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT handle_message(UINT msg, WPARAM wp, LPARAM lp);
    void build_controls();
    void on_click(HWND button);
    void show_active_sheet();
    // Runs od_file; true and the chosen file's full path when the user confirms.
    bool od_fileExecute(std::string& path);

    HWND handle_ = nullptr;
    std::unique_ptr<ui::Font> form_font_;   // "ＭＳ Ｐゴシック", the form and what lies on it directly
    std::unique_ptr<ui::Font> group_font_;  // "ＭＳ ゴシック", the group boxes and their contents
    ui::TabOrder tab_order_;
    HWND focused_ = nullptr;  // the control to give the focus back to on activation

    HWND pc_main = nullptr;
    HWND b_quit = nullptr;
    HWND ts_ipat = nullptr;
    HWND GroupBox2 = nullptr;
    HWND Label10 = nullptr, cb_proccd = nullptr;
    HWND Label8 = nullptr, e_procdata = nullptr, b_open_procdata = nullptr;
    HWND Label9 = nullptr, e_log = nullptr, b_open_log = nullptr;
    HWND Label11 = nullptr, m_rsltdata = nullptr;
    HWND b_ipat_call = nullptr;
    HWND GroupBox3 = nullptr;
    HWND Label4 = nullptr, e_inetid = nullptr;
    HWND Label5 = nullptr, e_memberno = nullptr;
    HWND Label6 = nullptr, e_pswd = nullptr;
    HWND Label7 = nullptr, e_pars = nullptr;
    HWND b_ipat_config = nullptr;
    HWND ts_xml = nullptr;
    HWND GroupBox1 = nullptr;
    HWND Label3 = nullptr, e_xml = nullptr, b_open_xml = nullptr;
    HWND Label1 = nullptr, e_key = nullptr;
    HWND Label2 = nullptr, e_data = nullptr;
    HWND b_get_xmldat = nullptr;

    // od_file: one open-file dialog for the three "..." buttons; it keeps the
    // last chosen name. No filter, no initial folder, default options (the
    // current directory follows the folder the user chose).
    OPENFILENAMEW od_file{};
    wchar_t od_file_name[4096] = {};
};

// The program's one form.
extern Tf_main* f_main;

}  // namespace betpilot::sample
