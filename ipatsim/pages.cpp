/*
 * Renders every page of the simulator as one HTML string. Each page builds a body and hands it to
 * document, which adds the head, style, banner and footer and, for a page inside a session, the
 * link script and the navigation. A session is recognised by a non-empty inetid among the page's
 * fields. Those fields reach the next request two ways: as hidden inputs written by fields_block,
 * and as the ipatSession object that ipatGo merges into a freshly posted form when a link is
 * followed. Refusal pages come from the kRefusals table, indexed by RefusalRow, and carry no
 * session.
 */
#include "pages.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "betpilot/exchange.h"

namespace ipatsim {
namespace {

namespace exchange = betpilot::exchange;

// Every page built through document carries this block; the banner and note classes style the
// frame rows and the footer.
const char kStyle[] =
    "<STYLE TYPE=\"text/css\">\r\n"
    "<!--\r\n"
    "body { font-family: sans-serif; font-size: 12px; margin: 0; }\r\n"
    "table.frame { width: 760px; }\r\n"
    "td.banner { background: #00693e; color: #ffffff; font-weight: bold; }\r\n"
    "th { background: #dde8dd; }\r\n"
    ".note { color: #666666; font-size: 10px; }\r\n"
    "-->\r\n"
    "</STYLE>\r\n";

// The session values the links of a page post on: every field of the
// session the page knows, whatever form it is written in.
const char* const kSessionNames[] = {"uh", "inetid", "u", "nm", "zj", "nbc", "nbf", "mpnf"};

std::string field_value(const Fields& fields, const std::string& name) {
    // The first field with the name wins; a missing field and an empty one both give "", and
    // in_session and session_script treat them alike.
    for (const auto& f : fields)
        if (f.name == name) return f.value;
    return "";
}

bool in_session(const Fields& fields) { return !field_value(fields, "inetid").empty(); }

// The script behind the links of a signed-in page: a link posts the session
// values and its own ones to its address, as a form a person submits. It is
// written so that no reader of the pages takes it for a field.
std::string session_script(const Fields& fields) {
    // Only the names of kSessionNames with non-empty values go in, in that list's order: fields
    // inetid=A1B2C3D4 and u=x give "inetid": "A1B2C3D4", "u": "x".
    std::string values;
    for (const char* name : kSessionNames) {
        const std::string v = field_value(fields, name);
        if (v.empty()) continue;
        values += std::string(values.empty() ? "" : ", ") + "\"" + name + "\": \"" + v + "\"";
    }
    // ipatGo copies ipatSession, lets extra override values of the same name, writes each as a
    // hidden input of a new form posting to the link's href (or a form's action), submits it and
    // returns false, so the click does not also follow the link.
    return "<SCRIPT TYPE=\"text/javascript\">\r\n<!--\r\n"
           "var ipatSession = {" +
           values +
           "};\r\n"
           "function ipatGo(link, extra) {\r\n"
           "  var form = document.createElement(\"form\");\r\n"
           "  form.method = \"post\";\r\n"
           "  form.action = link.href || link.action;\r\n"
           "  var values = {};\r\n"
           "  for (var k in ipatSession) values[k] = ipatSession[k];\r\n"
           "  for (var k in extra) values[k] = extra[k];\r\n"
           "  for (var k in values) {\r\n"
           "    var input = document.createElement(\"input\");\r\n"
           "    input.type = \"hidden\";\r\n"
           "    input.name = k;\r\n"
           "    input.value = values[k];\r\n"
           "    form.appendChild(input);\r\n"
           "  }\r\n"
           "  document.body.appendChild(form);\r\n"
           "  form.submit();\r\n"
           "  return false;\r\n"
           "}\r\n"
           "//-->\r\n</SCRIPT>\r\n";
}

// A link that posts the session values and extra ones (a script object
// literal such as "g: '040'") to the path.
std::string link(const std::string& path, const std::string& extra, const std::string& label) {
    // The href keeps the real path; the onclick passes the extra literal, so with "g: '040'" a
    // click posts g=040 along with the session values.
    return "<a href=\"" + path + "\" onclick=\"return ipatGo(this, {" + extra + "});\">" + label + "</a>";
}

// An entry of such a literal: "name: 'value'".
std::string entry(std::string_view name, std::string_view value) {
    // Single-quoted for the script literal: entry("n", "0001") gives n: '0001'.
    return std::string(name) + ": '" + std::string(value) + "'";
}

// Navigation of the signed-in pages; it names no marker that a reader of
// the pages looks for.
std::string navigation() {
    // Each menu link reposts the session. The information menu also passes i as
    // ipatSession.inetid, left unquoted so the browser evaluates it. Logout is a plain link to the
    // top page that posts nothing.
    return link(exchange::kLoginCgi, "g: '010'", "投票メニュー") + "&nbsp;|&nbsp;" +
           link(exchange::kInquiryMenuCgi, "g: '040'", "照会メニュー") + "&nbsp;|&nbsp;" +
           link(exchange::kAccountMenuPath, "", "入出金メニュー") + "&nbsp;|&nbsp;" +
           link(exchange::kInfoMenuPath, "i: ipatSession.inetid, " + entry("g", exchange::kInfoMenuStep),
                "情報メニュー") +
           "&nbsp;|&nbsp;" + "<a href=\"/\">ログアウト</a>";
}

enum class Nav { kNone, kShown };

// The whole document around a page's body. A page of a session gets the
// script of its links, and the navigation when asked.
std::string document(const std::string& title, const std::string& body, const Fields& fields = {},
                     Nav nav = Nav::kNone) {
    std::string html;
    html += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n";
    html += "<HTML>\r\n<HEAD>\r\n";
    html += "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Shift_JIS\">\r\n";
    html += "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\r\n";
    html += "<TITLE>" + title + "</TITLE>\r\n";
    html += kStyle;
    // Only a page with a non-empty inetid gets the script that defines ipatGo and ipatSession.
    if (in_session(fields)) html += session_script(fields);
    html += "</HEAD>\r\n<BODY BGCOLOR=\"#FFFFFF\">\r\n";
    html += "<TABLE CLASS=frame BORDER=0 CELLPADDING=2 CELLSPACING=0>\r\n";
    html += "<TR><TD CLASS=banner>ＩＰＡＴ　インターネット投票</TD>";
    html += "<td align=right class=banner><span class=note>ver 3.12</span></td></TR>\r\n";
    // Navigation needs both Nav::kShown and a session; a page that asks for it without an inetid
    // gets none.
    if (nav == Nav::kShown && in_session(fields)) html += "<TR><td colspan=2>" + navigation() + "</td></TR>\r\n";
    html += "</TABLE>\r\n";
    html += body;
    html += "<HR>\r\n<TABLE CLASS=frame BORDER=0><TR><td class=note>";
    html += "馬券は２０歳になってから。ご利用は計画的に。";
    html += "</td><td class=note align=right>(C) ipatsim</td></TR></TABLE>\r\n";
    html += "</BODY>\r\n</HTML>\r\n";
    return html;
}

std::string fields_block(const Fields& fields) {
    std::string out;
    // Fields whose form is 0 are not written as inputs, though session_script may still carry them
    // through ipatSession.
    for (const auto& f : fields)
        if (f.form != 0) out += hidden_field(f) + "\r\n";
    return out;
}

std::string two(int n) {
    char buf[8];
    // Zero-padded to two digits: 3 gives "03".
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

std::string sale_text(Sale sale) {
    switch (sale) {
        case Sale::Open:
            return "発売中";
        case Sale::Closed:
            return "締切";
        case Sale::Before:
            return "発売前";
    }
    return "";
}

// The selections of a bet, one line per group, numbers joined by commas.
std::vector<std::string> selection_lines(const Bet& bet) {
    const BetType* type = find_bet_type(bet.type);
    // Frame bets are kind digit 3. In a frame formation (method 1) group 3 is a flag, not
    // selections, so only two groups are shown.
    const bool frames = type && type->kind_digit == 3;
    const size_t shown = (frames && type->method == 1) ? 2 : 3;  // group 3 of a frame formation is a flag
    std::vector<std::string> lines;
    for (size_t g = 0; g < shown; ++g) {
        // Empty groups produce no line: a non-frame bet with groups {5}, {}, {1, 2, 3} gives "05"
        // and "01,02,03".
        if (bet.groups[g].empty()) continue;
        std::string line;
        for (int n : bet.groups[g]) {
            if (!line.empty()) line += ',';
            // Frame numbers are printed bare and horse numbers zero-padded, so 3 shows as "3" for
            // a frame and "03" for a horse.
            line += frames ? std::to_string(n) : two(n);
        }
        lines.push_back(line);
    }
    return lines;
}

std::string bet_type_text(const Bet& bet) {
    const BetType* type = find_bet_type(bet.type);
    // An unknown type code gives an empty text; otherwise it is the padded kind label, a
    // full-width space, the method name and, for a multi bet, the multi suffix.
    if (!type) return "";
    std::string text = kind_label(type->kind_digit) + "　" + method_label(*type);
    if (bet.multi) text += "マルチ";
    return text;
}

// Refusal rows: the texts that make up each kind of refusal page.
struct Refusal {
    // name is the key that refusal_row and refusal_name use; title becomes the page title, first
    // the red bold line, and second a further line only when it is not empty.
    const char* name;
    const char* title;
    const char* first;
    const char* second;  // may be empty
};

// In the order of RefusalRow.
const Refusal kRefusals[] = {
    {"closed", "受付時間外", "ただいまの時間帯は、投票のお申込みを受け付けておりません。",
     "受付時間については、ご利用ガイドの「ご利用時間」をご覧ください。"},
    {"relogin", "ご利用ありがとうございます", "ご利用ありがとうございます。",
     "お手数ですが、初期画面からINET-IDを入力してやり直してください。"},
    {"auth_error", "認証エラー", "認証エラー", "ＩＮＥＴ－ＩＤが違います。正しいＩＮＥＴ－ＩＤを入力して下さい。"},
    {"inetid_mistaken", "エラー", "INET-IDが間違っています。", "ブラウザのバックボタンで戻って再度入力してください。"},
    {"credentials_wrong", "エラー", "加入者番号、暗証番号、P-ARS番号が間違っています。",
     "ご確認の上、再度入力してください。"},
    {"inetid_wrong", "エラー", "INET-IDが違います。", "ご確認の上、再度入力してください。"},
    {"no_race_info", "エラー", "指定された年次、回次、競馬場、日次、レース番号では該当する情報がありませんでした。",
     ""},
    {"odds_not_announced", "エラー", "指定されたレースのオッズはまだ発表されておりません。", ""},
    {"session_timeout", "エラー", "セッションが無効となったか、又はタイムアウトとなりました。", ""},
    {"invalid_transition", "エラー", "無効な画面遷移です。", ""},
    {"limit_exceeded", "エラー", "購入限度額を超えました。", ""},
    {"vote_not_accepted", "エラー", "投票が受け付けられませんでした。", ""},
    {"cannot_login", "エラー", "ログインできません。", ""},
};
// The assert keeps the table as long as kRefusalRows, so indexing by row - 1 for any valid row
// stays inside it; entries must still be kept in RefusalRow order.
static_assert(std::size(kRefusals) == kRefusalRows);

}  // namespace

std::string hidden_field(const Field& f) {
    // form is cast directly to exchange::FieldForm, so Field::form holds that enum's values and
    // field_markup decides how the field is written.
    return betpilot::exchange::field_markup(static_cast<betpilot::exchange::FieldForm>(f.form), f.name, f.value);
}

// ---------------------------------------------------------------- refusals

const char* refusal_name(int row) {
    // Out-of-range rows give an empty name rather than reading outside the table.
    if (row < 1 || row > kRefusalRows) return "";
    return kRefusals[row - 1].name;
}

int refusal_row(const std::string& name) {
    for (int row = 1; row <= kRefusalRows; ++row) {
        // Accepts the name or the row as a decimal string: "credentials_wrong" and "5" both give
        // 5; anything else gives 0.
        if (name == kRefusals[row - 1].name || name == std::to_string(row)) return row;
    }
    return 0;
}

std::string refusal_page(int row, const std::string& detail) {
    // The row is clamped, so 0 shows the closed-hours refusal and 20 shows the last row.
    const Refusal& r = kRefusals[std::clamp(row, 1, kRefusalRows) - 1];
    std::string body;
    body += "<BR>\r\n<TABLE BORDER=0 CELLPADDING=8 WIDTH=600 ALIGN=center>\r\n";
    body += "<TR><TD ALIGN=center><FONT COLOR=\"#CC0000\"><B>" + std::string(r.first) + "</B></FONT></TD></TR>\r\n";
    // The second line and the detail are each added only when not empty.
    if (*r.second) body += "<TR><TD ALIGN=center>" + std::string(r.second) + "</TD></TR>\r\n";
    if (!detail.empty()) body += "<TR><td align=center class=note>" + detail + "</td></TR>\r\n";
    body +=
        "<TR><td align=center><a href=\"javascript:history.back()\">戻る</a>&nbsp;&nbsp;"
        "<a href=\"/\">トップページへ</a></td></TR>\r\n";
    body += "</TABLE>\r\n";
    // document gets no fields here, so a refusal page never has the session script or navigation.
    return document(r.title, body);
}

std::string server_error_page() {
    // Written out whole rather than through document: no Shift-JIS meta, style, banner or footer.
    return "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n"
           "<HTML><HEAD>\r\n<TITLE>500 Internal Server Error</TITLE>\r\n</HEAD><BODY>\r\n"
           "<H1>Internal Server Error</H1>\r\n"
           "<P>The server encountered an internal error or misconfiguration and was unable to "
           "complete your request.</P>\r\n<HR>\r\n<ADDRESS>ipatsim</ADDRESS>\r\n</BODY></HTML>\r\n";
}

// ---------------------------------------------------------------- login

std::string top_page(const Fields& fields) {
    std::string body;
    // A person logs in here by hand: u is the three numbers joined, as the
    // service expects it.
    body += "<FORM NAME=login ACTION=\"" + std::string(exchange::kLoginCgi) +
            "\" METHOD=POST "
            "onsubmit=\"this.u.value = this.i.value + this.p.value + this.r.value;\">\r\n";
    // Fields passed in are written as hidden inputs, but document below gets none, so the top page
    // has no session script.
    body += fields_block(fields);
    // g carries the login step. u starts empty and is filled on submit from i, p and r: 12345678,
    // 1234 and 5678 give 1234567812345678.
    body += betpilot::exchange::field_markup(betpilot::exchange::FieldForm::kLowerQuoted, "g", exchange::kLoginStep) +
            betpilot::exchange::field_markup(betpilot::exchange::FieldForm::kLowerQuoted, "u", "") + "\r\n";
    body += "<TABLE BORDER=1 CELLPADDING=4 CELLSPACING=0 WIDTH=420 ALIGN=center>\r\n";
    body += "<TR><TH COLSPAN=2>ログイン</TH></TR>\r\n";
    body += "<TR><td>INET-ID</td><td><input type=text size=10 maxlength=8 name=inetid id=inetid></td></TR>\r\n";
    body += "<TR><td>加入者番号</td><td><input type=text size=10 maxlength=8 name=i id=kanyu></td></TR>\r\n";
    body += "<TR><td>暗証番号</td><td><input type=password size=6 maxlength=4 name=p id=pin></td></TR>\r\n";
    body += "<TR><td>P-ARS番号</td><td><input type=password size=6 maxlength=4 name=r id=pars></td></TR>\r\n";
    body += "<TR><td colspan=2 align=center><input type=submit value=\"ログイン\"></td></TR>\r\n";
    body += "</TABLE>\r\n</FORM>\r\n";
    body += "<TABLE BORDER=0 WIDTH=600 ALIGN=center>\r\n";
    body += "<TR><td class=note>・ご利用時間は開催日の朝から最終レース発売締切までです。</td></TR>\r\n";
    body += "<TR><td class=note>・INET-IDは英数字８桁です。</td></TR>\r\n";
    body += "</TABLE>\r\n";
    return document("JRA IPAT", body);
}

std::string notices_page(const World& world, const Fields& fields) {
    std::string body;
    body += "<H3>重要なお知らせ</H3>\r\n";
    body += "<TABLE BORDER=1 CELLPADDING=4 CELLSPACING=0 WIDTH=600>\r\n";
    body += "<THEAD><TR><TH WIDTH=90>掲載日</TH><TH>お知らせ</TH></TR></THEAD>\r\n";
    body += "<TBODY>\r\n";
    // Every notice is dated with the World's date, since notices carry no dates of their own.
    for (const auto& n : world.notices) body += "<TR><TD>" + world.date.slashed() + "</TD><TD>" + n + "</TD></TR>\r\n";
    body += "</TBODY>\r\n</TABLE>\r\n";
    body += "<FORM NAME=next ACTION=\"" + std::string(exchange::kLoginCgi) + "\" METHOD=POST>\r\n";
    body += fields_block(fields);
    // A form has no href, so ipatGo posts to form.action, the login address, with g set to 010 and
    // the session values.
    body +=
        "<input type=submit value=\"確認しました\" onclick=\"return ipatGo(this.form, {g: '010'});\">\r\n</FORM>\r\n";
    return document("お知らせ", body, fields);
}

// ---------------------------------------------------------------- menu

std::string menu_page(const World& world, const Account& account, const Fields& fields) {
    std::string body;
    // The form holds only the hidden fields; the links below post through ipatGo.
    body += "<FORM NAME=menu ACTION=\"" + std::string(exchange::kVoteEntryCgi) + "\" METHOD=POST>\r\n";
    body += fields_block(fields);
    body += "</FORM>\r\n";
    body += "<TABLE BORDER=0 CELLPADDING=4 WIDTH=760>\r\n<TR>";
    body += "<td>INET-ID：" + account.inetid + "</td>";
    body += "<td align=right>" + world.date.slashed() + "</td></TR>\r\n";
    body += "<TR><td>" + link(exchange::kVoteEntryCgi, "g: '040'", "通常投票") + "　" +
            link(exchange::kOddsVoteCgi, "g: '040'", "オッズ投票") + "　" +
            link(exchange::kFlashVoteCgi, "g: '040'", "Flash投票") + "　" +
            link(exchange::kTrainingCgi, "g: '040'", "馬券道場") + "</td>";
    body += "<td align=right>" + link(exchange::kInquiryMenuCgi, "g: '040'", "照会") + "</td></TR>\r\n";
    body += "</TABLE>\r\n";
    body += "<H4>本日の開催</H4>\r\n";

    for (const auto& m : world.meetings) {
        body += "<TABLE BORDER=1 CELLPADDING=2 CELLSPACING=0 WIDTH=760 CLASS=kaisai>\r\n";
        // Every meeting shows the World's weekday, since all meetings run on the same day.
        body += "<TR><TD COLSPAN=13 CLASS=ttl>第" + std::to_string(m.kai) + "回&nbsp;" + course_name(m.course) +
                "競馬&nbsp;第" + std::to_string(m.nichi) + "日（" + weekday_kanji(world.date.weekday()) +
                "）</TD></TR>\r\n";
        body += "<TR><td colspan=13>天候：&nbsp;" + m.weather + "&nbsp;&nbsp;芝：&nbsp;" + m.turf +
                "&nbsp;&nbsp;ダート：&nbsp;" + m.dirt + "</td></TR>\r\n";
        body += "<TR><TH>レース</TH>";
        for (int r = 1; r <= 12; ++r) body += "<TH>" + std::to_string(r) + "R</TH>";
        body += "</TR>\r\n";

        // Always twelve columns: a meeting with ten races shows "-" under 11R and 12R, because
        // race() returns nullptr there.
        auto row = [&](const char* label, auto cell) {
            body += "<TR><TH NOWRAP>";
            body += label;
            body += "</TH>";
            for (int r = 1; r <= 12; ++r) {
                const Race* race = m.race(r);
                body += "<TD ALIGN=center>" + (race ? cell(*race) : std::string("-")) + "</TD>";
            }
            body += "</TR>\r\n";
        };
        row("締切時刻", [](const Race& r) { return r.close_time; });
        row("出走頭数", [](const Race& r) { return std::to_string(r.runners); });
        row("発売状況", [](const Race& r) { return sale_text(r.sale); });
        row("取消馬番", [](const Race& r) {
            // An empty cell gets &nbsp; so it still renders; several horses are separated by
            // &nbsp;, for example 2&nbsp;11.
            if (r.scratched.empty()) return std::string("&nbsp;");
            std::string s;
            for (int h : r.scratched) s += (s.empty() ? "" : "&nbsp;") + std::to_string(h);
            return s;
        });
        body += "</TABLE>\r\n<BR>\r\n";
    }
    if (world.meetings.empty()) body += "<P>本日の開催はありません。</P>\r\n";

    body += "<TABLE BORDER=0 WIDTH=760><TR><td class=note>";
    body += "発売状況は画面表示時点のものです。最新の情報は各レースの投票画面でご確認ください。";
    body += "</td></TR></TABLE>\r\n";
    return document("投票メニュー", body, fields, Nav::kShown);
}

// ---------------------------------------------------------------- votes

std::string confirm_page(const World& world, const std::vector<Bet>& bets, long total, const Fields& fields) {
    // total comes from the caller and is not recomputed from bets here.
    std::string body;
    body += "<H4>投票内容の確認</H4>\r\n";
    body += "<TABLE BORDER=1 CELLPADDING=2 CELLSPACING=0 WIDTH=760>\r\n";
    body += "<TR><TH>No</TH><TH>場</TH><TH>R</TH><TH>式別・方式</TH><TH>選択</TH><TH>金額</TH></TR>\r\n";
    for (const auto& b : bets) {
        std::string selection;
        // A bet's selection lines share one cell, joined by " / ".
        for (const auto& line : selection_lines(b)) selection += (selection.empty() ? "" : " / ") + line;
        body += "<TR><td>" + std::to_string(b.slot) + "</td><td>" + course_name(b.course) + "</td><td>" +
                std::to_string(b.race) + "</td><td>" + bet_type_text(b) + "</td><td>" + selection +
                "</td><td align=right>" + yen_text(b.yen()) + "</td></TR>\r\n";
    }
    body += "<TR><TH COLSPAN=5>合計</TH><td align=right>" + yen_text(total) + "</td></TR>\r\n";
    body += "</TABLE>\r\n";
    body += "<FORM NAME=exec ACTION=\"" + std::string(exchange::kVoteExecuteCgi) + "\" METHOD=POST>\r\n";
    // A person votes here: the PIN and the batch's total typed in; the
    // service takes the other numbers from the session.
    body += fields_block(fields);
    // inetid is written once more as its own lower-quoted field, besides whatever fields_block
    // wrote.
    body += betpilot::exchange::field_markup(betpilot::exchange::FieldForm::kLowerQuoted, "inetid",
                                             field_value(fields, "inetid")) +
            "\r\n";
    body += "<TABLE BORDER=0 CELLPADDING=4>\r\n";
    // The person types the batch total into s and the PIN into p; nothing here fills them.
    body += "<TR><td>合計金額入力</td><td><input type=text size=10 name=s id=kingaku>円</td></TR>\r\n";
    body += "<TR><td>暗証番号</td><td><input type=password size=6 name=p id=anshou></td></TR>\r\n";
    body += "<TR><td colspan=2><input type=submit value=\"投票する\"></td></TR>\r\n";
    body += "</TABLE>\r\n</FORM>\r\n";
    body += "<P class=note>" + world.date.slashed() + "　内容をご確認のうえ、合計金額を入力してください。</P>\r\n";
    return document("投票確認", body, fields, Nav::kShown);
}

std::string accepted_page(const Receipt& receipt, const Account& account, const Fields& fields) {
    std::string body;
    body += "<H4>投票を受け付けました。</H4>\r\n";
    body += "<TABLE BORDER=1 CELLPADDING=4 CELLSPACING=0 WIDTH=420>\r\n";
    body += "<TR><TH>受付番号</TH><td>" + receipt.no + "</td></TR>\r\n";
    body += "<TR><TH>受付時刻</TH><td>" + receipt.time + "</td></TR>\r\n";
    body += "<TR><TH>件数</TH><td>" + std::to_string(receipt.bets.size()) + "件</td></TR>\r\n";
    body += "<TR><TH>合計</TH><td align=right>" + yen_text(receipt.total()) + "</td></TR>\r\n";
    // Read from the account as passed in, so it reflects whatever receipts that account holds at
    // the moment of the call.
    body += "<TR><TH>残り購入可能額</TH><td align=right>" + yen_text(account.remaining_limit()) + "</td></TR>\r\n";
    body += "</TABLE>\r\n";
    body += fields_block(fields);
    return document("投票完了", body, fields, Nav::kShown);
}

// ---------------------------------------------------------------- inquiries

std::string balance_page(const Account& account, const Fields& fields) {
    std::string body;
    body += "<H4>残高照会</H4>\r\n";
    body += fields_block(fields);
    body += "<TABLE BORDER=1 CELLPADDING=4 CELLSPACING=0 WIDTH=420>\r\n";
    auto row = [&](const char* label, const std::string& value) {
        body += "<TR><TD BGCOLOR=\"#DDE8DD\">";
        body += label;
        body += "</TD><TD ALIGN=right>" + value + "</TD></TR>\r\n";
    };
    row("累計購入金額", yen_text(account.cumulative_buy()));
    row("１日分購入金額", yen_text(account.day_buy()));
    row("累計払戻金額", yen_text(account.cumulative_refund()));
    row("１日分払戻金額", yen_text(account.day_refund()));
    // This row shows what may still be bought today (remaining_limit), not the configured daily
    // limit.
    row("購入限度額", yen_text(account.remaining_limit()));
    // Clamped at zero: max_bets_per_day 1000 with 1003 bets today shows 0件.
    row("購入可能件数", with_separators(std::max(0, account.max_bets_per_day - account.day_bets())) + "件");
    body += "</TABLE>\r\n";
    body += "<P class=note>金額は照会時点のものです。</P>\r\n";
    return document("残高照会", body, fields, Nav::kShown);
}

std::string receipt_list_page(const std::vector<Receipt>& receipts, bool today, const Fields& fields) {
    std::string body;
    body += std::string("<H4>受付番号照会（") + (today ? "当日" : "前日") + "）</H4>\r\n";
    body += fields_block(fields);
    body += "<SCRIPT LANGUAGE=\"JavaScript\">\r\n<!--\r\n";
    // One string per receipt, number, time, total and refund: the default r1 gives
    // "0001,10:12:45,1000,2400".
    body += "var Ub = new Array(" + std::to_string(receipts.size()) + ");\r\n";
    for (size_t i = 0; i < receipts.size(); ++i) {
        const Receipt& r = receipts[i];
        body += "Ub[" + std::to_string(i) + "] = \"" + r.no + "," + r.time + "," + std::to_string(r.total()) + "," +
                std::to_string(r.refund) + "\";\r\n";
    }
    // rows() returns the receipt numbers separated by spaces, read from the first field of each
    // entry.
    body += "function rows() { var s = ''; Ub.forEach(function (v) { s += v.split(',')[0] + ' '; }); return s; }\r\n";
    body += "//-->\r\n</SCRIPT>\r\n";
    body += "<TABLE BORDER=1 CELLPADDING=4 CELLSPACING=0 WIDTH=420>\r\n";
    body += "<TR><TH>No</TH><TH>時刻</TH><TH>金額</TH></TR>\r\n";
    // Each receipt number links to its contents, posting k for today or the previous day and n for
    // the receipt number.
    for (const auto& r : receipts)
        body += "<TR><td>" +
                link(exchange::kVoteContentsCgi,
                     entry("g", exchange::kVoteContentsStep) + ", " +
                         entry("k", today ? exchange::kToday : exchange::kPreviousDay) + ", " + entry("n", r.no),
                     r.no) +
                "</td><td>" + r.time + "</td><td align=right>" + yen_text(r.total()) + "</td></TR>\r\n";
    // With no receipts the table still gets one row, saying there is no vote.
    if (receipts.empty()) body += "<TR><td colspan=3>該当する投票はありません。</td></TR>\r\n";
    body += "</TABLE>\r\n";
    return document("受付番号照会", body, fields, Nav::kShown);
}

std::string vote_contents_page(const Receipt* receipt, const Fields& fields) {
    std::string body;
    body += "<H4>投票内容照会</H4>\r\n";
    body += fields_block(fields);
    // A null receipt gets only the no-vote message inside the normal signed-in frame.
    if (!receipt) {
        body += "<P>該当する投票はありません。</P>\r\n";
        return document("投票内容照会", body, fields, Nav::kShown);
    }
    body += "<TABLE BORDER=1 CELLPADDING=2 CELLSPACING=0 WIDTH=420>\r\n";
    body += "<TR><TD COLSPAN=2>受付番号：" + receipt->no + "&nbsp;&nbsp;受付時刻：" + receipt->time +
            "&nbsp;</TD></TR>\r\n";
    body += "<TR><TD>購入金額</TD><TD ALIGN=right>&nbsp;" + yen_text(receipt->total()) + "&nbsp;</TD></TR>\r\n";
    body += "<TR><TD>払戻金額</TD><TD ALIGN=right>&nbsp;" + yen_text(receipt->refund) + " </TD></TR>\r\n";
    body += "</TABLE>\r\n<BR>\r\n";
    body += "<TABLE BORDER=1 CELLPADDING=2 CELLSPACING=0 WIDTH=760>\r\n";
    body +=
        "<TR><TH>No</TH><TH>場名</TH><TH>レース</TH><TH>式別</TH><TH>口数</TH><TH>金額</TH><TH>的中</TH>"
        "<TH>馬番・組番</TH></TR>\r\n";
    // Bets are numbered from 1 in display order, independent of their slot.
    int k = 0;
    for (const auto& b : receipt->bets) {
        ++k;
        std::string lines;
        // Each selection line gets its own NOBR, and lines after the first are preceded by BR.
        for (const auto& line : selection_lines(b)) lines += (lines.empty() ? "<NOBR>" : "<BR><NOBR>") + line;
        body += "<TR><TD ALIGN=center>(" + std::to_string(k) + ")</TD>";
        // The weekday comes from the bet itself, so previous-day bets of the default account show
        // Saturday.
        body += "<TD><NOBR>" + course_name(b.course) + "(" + weekday_kanji(b.weekday) + ")</NOBR></TD>";
        body += "<TD ALIGN=right><NOBR>" + std::to_string(b.race) + "R</NOBR></TD>";
        body += "<TD><NOBR>" + bet_type_text(b) + "</NOBR></TD>";
        // stake is shown as units, and the next column as yen, units times 100.
        body += "<TD ALIGN=right><NOBR>" + std::to_string(b.stake) + "口</NOBR></TD>";
        body += "<TD ALIGN=right><NOBR>" + yen_text(b.yen()) + "</NOBR></TD>";
        body += "<TD ALIGN=center><NOBR>" + b.hit + "</NOBR></TD>";
        body += "<TD align=left>" + lines + "</NOBR></TD></TR>\r\n";
    }
    body += "</TABLE>\r\n";
    return document("投票内容照会", body, fields, Nav::kShown);
}

// ---------------------------------------------------------------- screens

std::string screen_page(Screen screen, const World& world, const Fields& fields) {
    std::string title;
    std::string content;
    // One select per meeting, id race plus the course number, with an option for each race the
    // meeting actually has.
    auto race_picker = [&]() {
        std::string s = "<TABLE BORDER=1 CELLPADDING=2 CELLSPACING=0>\r\n<TR><TH>開催</TH><TH>レース</TH></TR>\r\n";
        for (const auto& m : world.meetings) {
            s += "<TR><td>" + course_name(m.course) + "</td><td><select id=race" + std::to_string(m.course) + ">";
            for (int r = 1; r <= static_cast<int>(m.races.size()); ++r)
                s += "<option>" + std::to_string(r) + "R</option>";
            s += "</select></td></TR>\r\n";
        }
        return s + "</TABLE>\r\n";
    };
    switch (screen) {
        case Screen::VoteEntry:
            title = "通常投票";
            content = race_picker() + "<P>式別と馬番を選んでセットしてください。</P>\r\n";
            break;
        case Screen::OddsVote:
            title = "オッズ投票";
            content = race_picker() + "<P>オッズ表から馬番を選んでください。</P>\r\n";
            break;
        case Screen::FlashVote:
            title = "Flash投票";
            // Flash voting shows its notice before the race picker; the other voting screens put
            // the picker first.
            content = "<P>Flash Player が必要です。</P>\r\n" + race_picker();
            break;
        case Screen::Training:
            title = "馬券道場";
            content = "<P>馬券の買い方を練習できます。実際の投票は行われません。</P>\r\n";
            break;
        case Screen::InquiryMenu:
            title = "照会メニュー";
            // Each inquiry link posts the inquiry step; the latest-vote link posts both the latest
            // day and the latest receipt as its k and n.
            content =
                "<UL>\r\n<LI>" +
                link(exchange::kVoteContentsCgi,
                     entry("g", exchange::kInquiryStep) + ", " + entry("k", exchange::kLatestVoteDay) + ", " +
                         entry("n", exchange::kLatestVoteReceipt),
                     "最新投票内容照会（当日）") +
                "\r\n<LI>" +
                link(exchange::kReceiptListCgi,
                     entry("g", exchange::kInquiryStep) + ", " + entry("k", exchange::kToday), "受付番号照会（当日）") +
                "\r\n<LI>" +
                link(exchange::kReceiptListCgi,
                     entry("g", exchange::kInquiryStep) + ", " + entry("k", exchange::kPreviousDay),
                     "受付番号照会（前日）") +
                "\r\n<LI>投票内容照会（当日・前日）は受付番号照会から\r\n<LI>" +
                link(exchange::kBalanceCgi, entry("g", exchange::kInquiryStep), "残高照会") + "\r\n</UL>\r\n";
            break;
        case Screen::InfoMenu:
            title = "情報メニュー";
            content = "<UL>\r\n<LI>出馬表\r\n<LI>オッズ\r\n<LI>レース結果\r\n<LI>払戻金\r\n</UL>\r\n";
            break;
        case Screen::AccountMenu:
            title = "入出金メニュー";
            content = "<UL>\r\n<LI>入金指示\r\n<LI>出金指示\r\n<LI>入出金履歴\r\n<LI>" +
                      link(exchange::kAccountPasswordPath, "", "暗証番号変更") + "\r\n</UL>\r\n";
            break;
        case Screen::PinChange:
            title = "暗証番号変更";
            content =
                "<TABLE BORDER=0><TR><td>現在の暗証番号</td><td><input type=password size=6 id=old></td></TR>\r\n"
                "<TR><td>新しい暗証番号</td><td><input type=password size=6 id=new1></td></TR></TABLE>\r\n";
            break;
    }
    // Each screen shares the same frame: its title as a heading, the hidden fields, then its
    // content, with navigation shown when in a session.
    std::string body = "<H4>" + title + "</H4>\r\n" + fields_block(fields) + content;
    return document(title, body, fields, Nav::kShown);
}

}  // namespace ipatsim
