/*
 * Classifies a page the driver saved by matching it against a fixed table of error texts, tried in
 * order with the first match winning. check_ipat_error, is_server_error_page and ipat_error_advice
 * each run the same first_match search, so they agree on which row a page belongs to. The first
 * row alone also covers the server-error case, which is_server_error_page singles out and
 * ipat_error_advice words differently.
 */
#include "bridge/error_pages.h"

#include "betpilot.h"
#include "betpilot/text.h"

namespace betpilot {
namespace {

// How a row's two texts combine: kSingle ignores second, kOr needs either one, kAnd needs both.
enum class Link { kSingle, kOr, kAnd };

struct Signature {
    const char* first;
    Link link;
    const char* second;
    std::int32_t code;
    const char* advice;  // null: the first text
    // Appended directly after the advice text; empty for rows whose advice carries no code.
    const char* code_text;
};

// Shared by the 2215 and J020 rows, so both pages give the same advice.
constexpr char kInetIdWrongAdvice[] =
    "INET-IDが間違っています。環境設定画面ＩＰＡＴのINETIDを修正後、再実行して下さい。";

// Tested in this order; the first match wins.
const Signature kSignatures[] = {
    {"時間帯は、投票のお申込みを受け付けておりません", Link::kOr, "Internal Server Error", BETPILOT_ERR_CLOSED,
     "ただいまの時間帯は、投票のお申込みを受け付けておりません。お申込みの時間については､ご利用ガイドをご覧ください｡ ",
     ""},
    {"ご利用ありがとうございます", Link::kAnd, "初期画面からINET-IDを入力してやり直してください",
     BETPILOT_ERR_LOGIN_REFUSED,
     "加入者番号,暗証番号,P-ARS番号,INETIDを環境設定画面ＩＰＡＴで確認後、再実行して下さい。", "Code = 2214"},
    {"認証エラー", Link::kAnd, "ＩＮＥＴ－ＩＤが違います。正しいＩＮＥＴ－ＩＤを入力して下さい",
     BETPILOT_ERR_LOGIN_REFUSED, kInetIdWrongAdvice, "Code = 2215"},
    {"INET-IDが間違っています。", Link::kAnd, "ブラウザのバックボタンで戻って再度入力してください。",
     BETPILOT_ERR_LOGIN_REFUSED, kInetIdWrongAdvice, "Code = J020"},
    {"加入者番号、暗証番号、P-ARS番号が間違っています", Link::kAnd, "ご確認の上、再度入力してください。",
     BETPILOT_ERR_LOGIN_REFUSED,
     "加入者番号、暗証番号、P-ARS番号が間違っています。環境設定画面ＩＰＡＴの加入者番号、暗証番号、P-ARS番号を修正後、"
     "再実行して下さい。",
     "Code = (043/2010)"},
    {"INET-IDが違います", Link::kAnd, "ご確認の上、再度入力してください。", BETPILOT_ERR_LOGIN_REFUSED,
     "加入者番号,暗証番号,P-ARS番号,INET-IDを環境設定画面ＩＰＡＴで確認後、再実行して下さい。", "Code = (043/2010)"},
    {"指定された年次、回次、競馬場、日次、レース番号では該当する情報がありませんでした。", Link::kSingle, "",
     BETPILOT_ERR_NO_INFORMATION, nullptr, "Code = 20031018"},
    {"指定されたレースのオッズはまだ発表されておりません。", Link::kSingle, "", BETPILOT_ERR_ODDS_NOT_READY, nullptr,
     "Code = 20031019"},
    {"セッションが無効となったか、又はタイムアウトとなりました。", Link::kSingle, "", BETPILOT_ERR_SESSION, nullptr,
     "Code = WE0Z02"},
    {"無効な画面遷移です。", Link::kSingle, "", BETPILOT_ERR_TRANSITION, nullptr, "Code = WE0Z03"},
    {"購入限度額を超えました。", Link::kSingle, "", BETPILOT_ERR_LIMIT, nullptr, ""},
    {"投票が受け付けられませんでした。", Link::kSingle, "", BETPILOT_ERR_VOTE_REFUSED, nullptr, ""},
    {"ログインできません。", Link::kSingle, "", BETPILOT_ERR_LOGIN_IMPOSSIBLE, nullptr, ""},
};

// find_text gives a 1-based position with 0 for absent, so > 0 means found; kSingle, and any link
// value not listed, falls through to testing only first.
bool matches(const Signature& s, std::string_view page) {
    switch (s.link) {
        case Link::kOr:
            return find_text(page, s.first) > 0 || find_text(page, s.second) > 0;
        case Link::kAnd:
            return find_text(page, s.first) > 0 && find_text(page, s.second) > 0;
        case Link::kSingle:
            break;
    }
    return find_text(page, s.first) > 0;
}

const Signature* first_match(std::string_view page) {
    // An empty page matches nothing, so check_ipat_error gives 0 and the advice is empty.
    if (page.empty()) return nullptr;
    for (const Signature& s : kSignatures)
        if (matches(s, page)) return &s;
    return nullptr;
}

}  // namespace

std::int32_t check_ipat_error(std::string_view page) {
    const Signature* s = first_match(page);
    return s ? s->code : 0;
}

bool is_server_error_page(std::string_view page) {
    const Signature* s = first_match(page);
    // The closed-hours row matches on either of its texts; a page matched through it that lacks
    // its first text got there on "Internal Server Error" alone.
    return s == &kSignatures[0] && find_text(page, s->first) == 0;
}

// Inclusive range test on the two code values.
bool is_refusal(std::int32_t code) { return code >= BETPILOT_ERR_CLOSED && code <= BETPILOT_ERR_LOGIN_IMPOSSIBLE; }

std::string ipat_error_advice(std::string_view page) {
    const Signature* s = first_match(page);
    if (!s) return std::string();
    // A server's error page is not the closed-hours page the row shares.
    if (is_server_error_page(page))
        return "サービスのサーバがエラー（Internal Server Error）を返しました。しばらくしてから確かめてください。(the "
               "service's server answered with an error page)";
    return std::string(s->advice ? s->advice : s->first) + s->code_text;
}

}  // namespace betpilot
