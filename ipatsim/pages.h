// The service's pages, Shift-JIS HTML.
//
// Hidden fields are written in the four ways of betpilot::exchange::FieldForm
// (the ways the library knows) across the pages:
//   1  <INPUT TYPE=HIDDEN NAME=x VALUE="v">      (upper case, quoted value)
//   2  <input type=hidden value=v name=x>        (lower case, name ends the tag)
//   3  <input type="hidden" name="x" value="v">  (lower case, both quoted)
//   4  <a href=/path;x=v class=...>              (inside a link, ends at a space)
// Every field appears once per page, in one way. Fields of form 0 are never
// written as markup: they are the session values that the page's links post
// on when a person follows them (the script of document(), see pages.cpp).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model.h"

namespace ipatsim {

struct Field {
    std::string name;
    std::string value;
    int form;  // 0..4 (exchange::FieldForm, or 0), see above
};
using Fields = std::vector<Field>;

std::string hidden_field(const Field& f);

// The refusal table of the service: row 1..13, with the texts that mark
// each kind of refusal page.
std::string refusal_page(int row, const std::string& detail = "");
const char* refusal_name(int row);
int refusal_row(const std::string& name);  // by name or "1".."13"; 0 if unknown
std::string server_error_page();

std::string top_page(const Fields& fields);
std::string notices_page(const World& world, const Fields& fields);
std::string menu_page(const World& world, const Account& account, const Fields& fields);
std::string confirm_page(const World& world, const std::vector<Bet>& bets, long total, const Fields& fields);
std::string accepted_page(const Receipt& receipt, const Account& account, const Fields& fields);
std::string balance_page(const Account& account, const Fields& fields);
std::string receipt_list_page(const std::vector<Receipt>& receipts, bool today, const Fields& fields);
// receipt may be null: no such vote.
std::string vote_contents_page(const Receipt* receipt, const Fields& fields);

enum class Screen { VoteEntry, OddsVote, FlashVote, Training, InquiryMenu, InfoMenu, AccountMenu, PinChange };
std::string screen_page(Screen screen, const World& world, const Fields& fields);

}  // namespace ipatsim
