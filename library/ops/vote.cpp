#include "ops/vote.h"

#include "bets/bet_encoding.h"
#include "bridge/browser.h"
#include "core/state.h"
#include "core/text.h"
#include "ops/outline.h"

namespace betpilot {
namespace {

// The runner count of every race from the meeting-outline page the login
// left in LastPage: after each racecourse's heading, the "出走頭数" row with
// one "<TD" cell per race.
void read_runner_counts(CallContext& ctx) {
    LibraryState& st = library_state();
    const std::string_view page = st.last_page;
    for (int c = 1; c <= kCourses; ++c) {
        std::size_t p = find_text(page, course_name(std::to_string(c)) + "競馬");
        if (p == 0) continue;
        std::string_view s = page.substr(p - 1);
        std::size_t q = find_text(s, "出走頭数");
        if (q > 0) s = s.substr(q - 1);
        for (int r = 1; r <= kRaces; ++r)
            st.runner_table[c][r] = to_int(extract_between(s, "<TD", r, ">", "<", 1, 0, ctx.extract_error), 0);
    }
}

}  // namespace

void run_vote_submission(CallContext& ctx) {
    read_runner_counts(ctx);
    const bool automatic = ctx.code == 320;
    if (!automatic) ctx.window_flag = "1";
    const Credentials& c = ctx.credentials;
    // Built once: every batch is confirmed with the values of the login.
    const std::string confirmation = "uh=" + ctx.session.uh + "&inetid=" + c.inet_id + "&g=050&u=" + ctx.session.u;
    const std::string cgi = ctx.addresses.ipat;
    while (ctx.result == 0) {
        const int k = ctx.item_counter;
        EncodedBatch batch = encode_bets(ctx.request_list, k);
        if (batch.text.empty()) break;
        if (batch.text == "ERR") {
            ctx.result = 100;
        } else {
            ctx.result = browser_request("IPAT投票確認", 40, cgi + "/pw_060_i.cgi " + confirmation + batch.text,
                                         ctx.window_flag);
            if (automatic && ctx.result == 0) {
                const std::string uh = get_form_value("uh");
                const std::string t = get_form_value("t");
                const std::string total = std::to_string(batch.total);
                const std::string execution = "uh=" + uh + "&inetid=" + c.inet_id + "&g=060&u=" + c.member_no +
                                              c.pswd + c.pars + "&t=" + t + "&i=" + c.member_no + "&p=" + c.pswd +
                                              "&r=" + c.pars;
                ctx.result = browser_request("IPAT投票実行", 50,
                                             cgi + "/pw_070_i.cgi " + execution + batch.text + "&s=" + total +
                                                 "&l=" + total,
                                             "0");
            }
        }
        ctx.body += "  <result no=\"" + std::to_string(k) + "\">" + std::to_string(ctx.result) + "</result>\r\n";
        ++ctx.item_counter;
    }
}

}  // namespace betpilot
