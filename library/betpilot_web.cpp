#include "betpilot_web.h"

#include "betpilot_comlib.h"
#include "library_state.h"

namespace betpilot {

namespace {
betpilot_progress_handler g_progress_handler = nullptr;
void* g_progress_context = nullptr;
}  // namespace

Tf_web::Tf_web() : window_(platform::env().create_progress_window()) {}

void Tf_web::Show() {
    if (window_->show()) FormShow();
}

void Tf_web::Close() { window_->hide(); }

void Tf_web::FormShow() {
    std::optional<std::string> date = version_date();
    if (!date) {
        // The title keeps its text and the call goes on. The box is modal:
        // shown once a process, so an unattended caller is stopped once at
        // most, not on every call.
        if (platform::env().first_in_process("version-date"))
            show_message_with_flags("日付に変換できない値が渡されました.", kBoxError);
        return;
    }
    window_->set_title("BETPILOT Library Version " + *date);
}

void set_progress(int panel_index, std::string_view text, int percent) {
    if (g_progress_handler) {
        const std::string t(text);
        g_progress_handler(g_progress_context, t.c_str(), percent < 0 ? -1 : percent);
    }
    Tf_web* form = library_state().f_web.get();
    if (!form) return;
    form->window().set_status(panel_index, std::string(text));
    if (percent >= 0) form->window().set_position(percent);
}

void set_progress_handler(betpilot_progress_handler handler, void* context) {
    g_progress_handler = handler;
    g_progress_context = handler ? context : nullptr;
}

}  // namespace betpilot
