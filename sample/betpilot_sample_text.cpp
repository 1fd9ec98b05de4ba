/*
 * Defines the sample's fixed texts and two helpers that need no window: one reads the process code
 * from a combo item, the other makes library output fit for the memo by turning every line end
 * into CR LF.
 */
#include "betpilot_sample_text.h"

#include <algorithm>

#include "betpilot/text.h"

namespace betpilot::sample {

const char kTitle[] = "BETPILOT Library 利用サンプルプログラム";
const char kLibraryFile[] = "BETPILOT.DLL";

// Each item begins with a three-digit code and a colon, which process_code_of reads back.
const std::vector<std::string> kProcessCodeItems = {
    "110:開催要項",
    "120:重要なお知らせ",
    "150:投票メニュー画面",
    "170:重要なお知らせ画面",
    "210:入金指示　※現在指定不可→将来対応予定",
    "220:出金指示　※現在指定不可→将来対応予定",
    "250:入出金メニュー画面",
    "310:投票機能（半自動）",
    "320:投票機能（全自動）",
    "350:投票入力画面",
    "450:オッズ投票画面",
    "550:Flash投票画面",
    "650:情報メニュー画面",
    "710:最新投票内容照会（当日）",
    "720:受付番号照会（当日）",
    "721:受付番号照会（前日）",
    "730:投票内容照会（当日）",
    "731:投票内容照会（前日）",
    "740:残高照会（当日）",
    "750:照会メニュー画面",
    "760:最新投票内容照会（当日）画面",
    "770:受付番号照会（当日）画面",
    "771:受付番号照会（前日）画面",
    "780:投票内容照会（当日）画面",
    "781:投票内容照会（前日）画面",
    "790:残高照会（当日）画面",
    "850:馬券道場画面",
    "950:暗証番号変更画面",
};

std::string load_failed_message() { return std::string("DLLの読み込みに失敗しました。[") + kLibraryFile + "]"; }

std::string address_failed_message(const char* entry) {
    return std::string("DLL関数のアドレス取得に失敗しました。[") + kLibraryFile + ":" + entry + "]";
}

std::string no_xml_file_message() { return "XMLファイルを指定してください。"; }

std::string return_value_message(std::int32_t result) { return "戻り値：" + std::to_string(result); }

// For example, "310:..." passes "310" and gives 310, and an empty text passes "" and gives 0.
std::int32_t process_code_of(const std::string& combo_text) {
    // Three bytes are enough: any character of more than one byte among the
    // first three makes them no integer either way.
    return to_int(std::string_view(combo_text).substr(0, 3), 0);
}

std::string memo_text(const char* buffer, std::size_t size) {
    // A buffer with no zero byte is read to its full size.
    const char* end = std::find(buffer, buffer + size, '\0');
    std::string text;
    text.reserve(static_cast<std::size_t>(end - buffer));
    for (const char* p = buffer; p != end; ++p) {
        // A bare CR, a CR LF pair and a bare LF each become one CR LF, e.g. "a\r\nb\nc\rd" becomes
        // "a\r\nb\r\nc\r\nd".
        if (*p == '\r') {
            text += "\r\n";
            // The end check keeps a CR in the last byte from reading past the text.
            if (p + 1 != end && p[1] == '\n') ++p;
        } else if (*p == '\n') {
            text += "\r\n";
        } else {
            text += *p;
        }
    }
    return text;
}

}  // namespace betpilot::sample
