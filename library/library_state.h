// The library's process-wide state, which lives from load to unload, and the
// work done at load and unload; both are defined in betpilot_main.cpp. Only
// the entry points touch it: a call's own state lives in its CallContext,
// and the frame copies what callers read afterwards (the betpilot_last_*
// texts, the latest outline) here once, at the call's end.
#pragma once

#include <memory>
#include <string>

namespace betpilot {

class Tf_web;

struct LibraryState {
    std::string base_dir;  // current directory at load, with a trailing delimiter
    int mode = 0;          // 1: remove the exchange files after every call
    std::unique_ptr<Tf_web> f_web;
    std::string last_document;  // the result document of the latest call
    std::string last_votes;     // what became of each batch of the latest 310/320 call (a document)
    std::string last_advice;    // advice of the latest call's first refusal page (empty: none)
    std::string call_log;       // the log file the running call's caller named (empty: none)
    // The latest outline (110) of this process: its result body and the
    // service's day it was read on ("YYYYMMDD"). The bet check judges dates
    // against that day when it is given this outline.
    std::string outline_body;
    std::string outline_day;
};

LibraryState& library_state();

// The work done when the library is loaded and unloaded.
void library_load();
void library_unload();

}  // namespace betpilot
