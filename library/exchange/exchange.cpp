/*
 * Builds the texts that pass between the library and its driver: the notice and report files as
 * one-section INI text with CR LF after every line, the inquiry requests as POST lines, and the
 * markup and markers of hidden fields. The inquiry lines share one form-data prefix and differ in
 * program, step, day and receipt. field_markup and field_marker must stay in step, since the
 * simulator writes its pages with the one and form_value reads them back with the other, trying
 * the four markers in FieldForm order.
 */
#include "betpilot/exchange.h"

#include "betpilot/text.h"

namespace betpilot::exchange {

std::string notice_text(std::string_view url, long long wait_ms) {
    std::string text = "[";
    text.append(kNoticeSection).append("]\r\n");
    text.append(kNoticeUrl).append("=").append(url).append("\r\n");
    text.append(kNoticeWaitMs).append("=").append(std::to_string(wait_ms)).append("\r\n");
    return text;
}

std::string report_text(const RunReport& report) {
    // Line breaks inside a value would start a new INI line, so each one becomes a space.
    auto one_line = [](std::string v) {
        for (char& c : v)
            if (c == '\r' || c == '\n') c = ' ';
        return v;
    };
    std::string text = "[";
    text.append(kReportSection).append("]\r\n");
    text.append(kReportAddress).append("=").append(one_line(report.address)).append("\r\n");
    text.append(kReportStatus)
        .append("=")
        .append(report.status > 0 ? std::to_string(report.status) : "")
        .append("\r\n");
    text.append(kReportFailure).append("=").append(one_line(report.failure)).append("\r\n");
    text.append(kReportWaitedMs).append("=").append(std::to_string(report.waited_ms)).append("\r\n");
    return text;
}

std::string placeholder(std::string_view name) { return "[" + std::string(name) + "]"; }

std::string post_line(std::string_view site, std::string_view cgi, std::string_view form_data) {
    std::string line(site);
    line.append(cgi).append(" ").append(form_data);
    return line;
}

// Every value but inetid is a placeholder the driver fills from the page the line before reached.
Session driver_filled(std::string_view inetid) { return {"[uh]", inetid, "[u]", "[nm]", "[zj]"}; }

namespace {

// "uh=..&inetid=..&g=<g>&u=..&nm=..&zj=..&k=<day>": the inquiries' form data
// up to the day.
std::string inquiry_data(const Session& s, std::string_view g, std::string_view day) {
    // For example, driver_filled("X") with step "090" and day "1" gives
    // "uh=[uh]&inetid=X&g=090&u=[u]&nm=[nm]&zj=[zj]&k=1".
    std::string data = "uh=";
    data.append(s.uh).append("&inetid=").append(s.inetid).append("&g=").append(g).append("&u=").append(s.u);
    data.append("&nm=").append(s.nm).append("&zj=").append(s.zj).append("&k=").append(day);
    return data;
}

}  // namespace

std::string receipt_list_line(std::string_view site, const Session& s, std::string_view day) {
    return post_line(site, kReceiptListCgi, inquiry_data(s, kInquiryStep, day));
}

std::string vote_contents_line(std::string_view site, const Session& s, std::string_view day,
                               std::string_view receipt) {
    return post_line(site, kVoteContentsCgi, inquiry_data(s, kVoteContentsStep, day) + "&n=" + std::string(receipt));
}

std::string latest_vote_line(std::string_view site, const Session& s) {
    // The latest vote is the vote-contents program asked from the inquiry menu's step, with day
    // "3" and receipt "0000".
    return post_line(site, kVoteContentsCgi,
                     inquiry_data(s, kInquiryStep, kLatestVoteDay) + "&n=" + std::string(kLatestVoteReceipt));
}

std::string balance_line(std::string_view site, const Session& s) {
    std::string data = "uh=";
    // The balance's form data ends after u: it carries no nm, zj or k.
    data.append(s.uh).append("&inetid=").append(s.inetid).append("&g=").append(kInquiryStep).append("&u=").append(s.u);
    return post_line(site, kBalanceCgi, data);
}

std::string field_markup(FieldForm form, std::string_view name, std::string_view value) {
    const std::string n(name), v(value);
    switch (form) {
        case FieldForm::kUpperQuoted:
            return "<INPUT TYPE=HIDDEN NAME=" + n + " VALUE=\"" + v + "\">";
        case FieldForm::kNameLast:
            return "<input type=hidden value=" + v + " name=" + n + ">";
        case FieldForm::kLowerQuoted:
            return "<input type=\"hidden\" name=\"" + n + "\" value=\"" + v + "\">";
        case FieldForm::kLinkParameter:
            break;
    }
    // The link form's value runs up to the space before "class", which is where form_value stops
    // reading it.
    return "<a href=" + std::string(kInquiryMenuCgi) + ";" + n + "=" + v + " class=sub target=_self>&raquo;</a>";
}

std::string field_marker(FieldForm form, std::string_view name) {
    const std::string n(name);
    switch (form) {
        case FieldForm::kUpperQuoted:
            return "NAME=" + n + " ";
        case FieldForm::kNameLast:
            return "name=" + n + ">";
        case FieldForm::kLowerQuoted:
            return "name=\"" + n + "\"";
        case FieldForm::kLinkParameter:
            break;
    }
    return ";" + n + "=";
}

std::string form_value(std::string_view page, std::string_view name) {
    int error = 0;  // a slot of its own, so the call's shared one is never disturbed

    std::string marker = field_marker(FieldForm::kUpperQuoted, name);
    // A position above 0 counts as found; the value lies between the quotes after the marker.
    if (find_text(page, marker) > 0) return extract_between(page, marker, 1, "\"", "\"", 1, 0, error);

    marker = field_marker(FieldForm::kNameLast, name);
    // Here the value stands before the marker, so the walk finds the tag's "<" and the negative
    // offset makes extract_between search for "value=" from the tag's start. With no "<" before
    // the marker, lt falls to 0 and k = p - 1 reaches back to the page's start.
    if (std::size_t p = find_text(page, marker); p > 0) {
        // Only the tag that ends with the name: walk back to its "<".
        std::size_t lt = p - 1;
        while (lt >= 1 && page[lt - 1] != '<') --lt;
        std::size_t k = lt >= 1 ? p - lt : p - 1;
        return extract_between(page, marker, -static_cast<int>(k), "value=", " ", 1, 0, error);
    }

    marker = field_marker(FieldForm::kLowerQuoted, name);
    if (find_text(page, marker) > 0) return extract_between(page, marker, 1, "value=\"", "\"", 1, 0, error);

    marker = field_marker(FieldForm::kLinkParameter, name);
    // No opening delimiter: the value starts right after ";name=" and ends at the next space.
    if (find_text(page, marker) > 0) return extract_between(page, marker, 1, "", " ", 1, 0, error);

    // No marker found gives the same empty string as a field written with an empty value.
    return std::string();
}

}  // namespace betpilot::exchange
