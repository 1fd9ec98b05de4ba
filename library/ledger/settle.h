// Settling the vote journal's open votes: at the start of every call
// against the day's receipts, by hand with what a person found out, and the
// journal told to a person.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "betpilot/journal.h"
#include "bridge/service.h"
#include "ledger/account_claims.h"
#include "ledger/journal_file.h"

namespace betpilot {

// A vote of the journal whose fate is not known yet, or that was found
// placed at the start of this very call: a batch that buys a combination it
// bought is not sent (bet_identity.h).
struct OpenVote {
    std::string id;
    std::string day;   // the service's day of the vote, "YYYYMMDD"
    std::string bets;  // its batch text
    bool placed_now = false;
    std::string receipt;  // when placed_now
};

// The account's claims as a call has them: opened on first use, null when
// they cannot be had (the one who gives them has said why).
using ClaimsOfCall = std::function<AccountClaims*()>;

// The journal's day of an intent: the service's day it recorded, else the
// date of its time stamp.
std::string intent_day(const journal::Intent& intent);

// Settles the journal's open votes at the start of a call: each is looked
// for among the receipts; a vote found is placed, a vote absent from a list
// read after all its races closed is not. Returns the votes still open and
// those found placed now (placed_now). The account's claims are asked of
// claims when a vote is open; when it gives none (it has said why), nothing
// is asked of the service. check_wait_ms: how long after its execution a
// vote may still land at the service.
std::vector<OpenVote> settle_journal(ServiceLink& link, int check_wait_ms, const ClaimsOfCall& claims);

// Appends the outcome of the journal's vote id: its result code, its
// receipt number when placed, and what settled it (by).
void append_outcome(JournalFile& journal, const std::string& id, std::int32_t result, const std::string& receipt,
                    journal::By by);

// The receipts the journal's settled votes claimed, for the service day `day`.
std::set<std::string> claimed_receipts(const std::vector<journal::Entry>& entries, const std::string& day);

// Settles the open vote id of the base directory's journal with what a
// person found out among the day's receipts: placed (with its receipt
// number when known, which the vote then claims for the account) or not
// placed. The caller holds the base directory's and the account's locks.
// Returns 0 (*text: the vote's journal line as settled), or
// BETPILOT_ERR_ARGUMENT for an unknown id, a vote settled already or a
// receipt another vote claimed, BETPILOT_ERR_EXCEPTION for a file that
// cannot be read or written (*text: why, naming the file).
std::int32_t settle_by_hand(const std::string& base_dir, AccountClaims& claims, const std::string& id, bool placed,
                            const std::string& receipt, std::string* text);

// The journal of the base directory for a person: its earlier part
// (kFileName + kOldSuffix) and itself, one line a vote (journal::describe),
// and the damaged records of the account's claims (when claims is given).
// Returns 0, or BETPILOT_ERR_EXCEPTION when a file exists and cannot be
// read (*problem names it and why; the text holds what could be read).
std::int32_t journal_text(const std::string& base_dir, const AccountClaims* claims, std::string* text,
                          std::string* problem);

}  // namespace betpilot
