/*
 * Maps a result code to its fixed Japanese or English explanation, held in a single static table
 * that each lookup searches from the top. For example, result_text(BETPILOT_BUSY, 1) gives the
 * English sentence that tells the caller nothing was done and to retry later.
 */
#include "call/result_text.h"

#include "betpilot.h"

namespace betpilot {
namespace {

// One row of the table: a code from the public header and its two texts, both string literals with
// static lifetime, so pointers to them stay valid for the whole run.
struct Meaning {
    std::int32_t code;
    const char* japanese;
    const char* english;
};

// The meaning of every result code, the one place it is written. The header's
// enum, the Python module, the READMEs and docs/result-documents*.md list the
// codes too, and say these texts where they tell what a code means
// (tests/docs/check_result_codes.py holds them to it).
const Meaning kMeanings[] = {
    {BETPILOT_OK, "正常に終了しました", "success"},
    {BETPILOT_ERR_DRIVER, "ブラウザドライバ(NAVIBOT.exe)を起動できないか、終了を確認できませんでした",
     "the browser driver NAVIBOT.exe could not be started or waited for"},
    {BETPILOT_ERR_ARGUMENT, "引数が正しくありません（処理コード、データ種別、投票データまたは受付番号）",
     "invalid argument: process code, request type, bet request or receipt number"},
    {BETPILOT_ERR_XML_STRUCTURE, "XMLの構造が正しくありません（閉じタグの不一致または深すぎる入れ子）",
     "malformed XML: a mismatched closing tag or nesting too deep"},
    {BETPILOT_ERR_BUFFER_SMALL, "バッファが小さすぎて値が入りません", "the buffer is too small for the value"},
    {BETPILOT_ERR_CREDENTIALS, "認証情報がありません（BETPILOT.iniがないか、項目が空です）",
     "credentials missing: no BETPILOT.ini, or one of its four values empty"},
    {BETPILOT_ERR_CLOSED, "現在の時間帯は投票を受け付けていないか、サーバの内部エラーです",
     "IPAT does not accept votes at this time, or the server had an internal error"},
    {BETPILOT_ERR_LOGIN_REFUSED, "ログインが拒否されました（INET-ID、加入者番号、暗証番号、P-ARS番号の誤り）",
     "login refused: wrong INET-ID, subscriber number, PIN or P-ARS number"},
    {BETPILOT_ERR_NO_INFORMATION, "指定された年、回、競馬場、日、レースの情報がありません",
     "IPAT has no information for that year, meeting, racecourse, day and race"},
    {BETPILOT_ERR_ODDS_NOT_READY, "指定されたレースのオッズはまだ発表されていません",
     "the odds of that race are not announced yet"},
    {BETPILOT_ERR_SESSION, "セッションが無効になったか、タイムアウトしました",
     "the IPAT session became invalid or timed out"},
    {BETPILOT_ERR_TRANSITION, "無効な画面遷移です", "invalid page transition"},
    {BETPILOT_ERR_LIMIT, "購入限度額を超えました", "purchase limit exceeded"},
    {BETPILOT_ERR_VOTE_REFUSED, "投票が受け付けられませんでした", "the vote was not accepted"},
    {BETPILOT_ERR_LOGIN_IMPOSSIBLE, "ログインできません", "login not possible"},
    {BETPILOT_ERR_NO_FILE, "処理ファイルが見つかりません", "the request file does not exist"},
    {BETPILOT_ERR_BUSY,
     "同じベースディレクトリまたは同じアカウントで別の呼び出しが実行中で、待ち時間が切れました。何も実行していません。"
     "後で再試行してください",
     "another call holds this base directory or this account and the wait ran out; nothing was done; retry later"},
    {BETPILOT_ERR_INTERRUPTED,
     "呼び出し側の中断で止まりました。報告したバッチはそのままで、残りのバッチは送っていません",
     "stopped on the caller's interrupt: the batches reported stand, the others were not sent"},
    {BETPILOT_ERR_OUTCOME_UNKNOWN,
     "投票の結果が分かりません。送った投票が受け付けられたか確認できないか、結果の分からない投票と同じ組み合わせのため"
     "送りませんでした（助言を参照）。同じ要求をそのまま繰り返すと以前の投票の結果を受け取ります（変えた要求を送らない"
     "で"
     "ください）。受付は720/730で確認できます",
     "outcome unknown: a vote sent could not be found among the receipts, or a batch was held because it buys a "
     "combination of a vote whose outcome is unknown (see the advice); repeat the same request, which takes the "
     "earlier vote's outcome (never a changed one); the day's receipts are shown by 720/730"},
    {BETPILOT_ERR_NO_PAGE, "ブラウザドライバがページを保存せずに終了しました",
     "the browser driver ended without saving a page"},
    {BETPILOT_ERR_EXCEPTION, "予期しないエラーが発生しました（内容はメッセージで表示済みです）",
     "an unexpected error occurred; its message was shown"},
};

}  // namespace

// language 1 picks English; 0 and every other value pick Japanese. The pointer returned points
// into a string literal, so callers neither free it nor need to copy it before a later call.
const char* result_text(std::int32_t code, std::int32_t language) {
    // Scans the rows in order and returns from the first whose code matches; with 21 rows the
    // linear search costs little.
    for (const Meaning& m : kMeanings)
        if (m.code == code) return language == 1 ? m.english : m.japanese;
    // An unknown code gives an empty string rather than null, so the result can be printed or
    // copied without a check; a code left out of the table shows up as an empty message.
    return "";
}

}  // namespace betpilot
