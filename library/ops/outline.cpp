/*
 * Builds the bodies of the outline and notices codes from the call's login page. The outline also
 * fills the runner table and keeps its body with the service day for later use.
 */
#include "ops/outline.h"

#include "betpilot/text.h"
#include "bridge/outline_page.h"
#include "call/result_document.h"

namespace betpilot {

void run_meeting_outline(CallContext& ctx) {
    const std::string& page = ctx.login_page;
    ctx.body += outline_body(page, ctx.runners, ctx.extract_error);
    ctx.outline = ReadOutline{ctx.body, service_day(page)};
}

void run_important_notices(CallContext& ctx) {
    const std::string& page = ctx.login_page;
    std::string notices;
    // When the heading is absent, an empty important_news element is still written.
    if (find_text(page, "重要なお知らせ") > 0) {
        notices = extract(page, after("重要なお知らせ").from("<TBODY>").to("</TBODY>"), ctx.extract_error);
        notices = remove_spaces(remove_breaks_and_tabs(strip_tags(notices)));
    }
    append_element(ctx.body, 1, "important_news", notices);
}

}  // namespace betpilot
