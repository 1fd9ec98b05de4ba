/*
 * BETPILOT: drives the IPAT internet betting service for other programs.
 *
 * One call of ipat_call carries out one IPAT operation named by a three-digit
 * process code and hands back a Shift-JIS XML document and a result code.
 * All texts are zero-terminated Shift-JIS byte strings owned by the caller.
 *
 * The library is loaded once per process. The current directory at load time
 * becomes its base directory: "NAVIBOT.exe" (the browser driver),
 * "BETPILOT.ini" (settings) and the exchange files lie there. Make only one
 * call at a time.
 *
 * Callers that load the library by name (LoadLibrary/GetProcAddress, dlopen/
 * dlsym) take the type of every entry point from its betpilot_..._fn typedef.
 */
#ifndef BETPILOT_H
#define BETPILOT_H

#include <stdint.h>

/*
 * The version of this header, and of the library built with it (which
 * betpilot_version returns). What callers may rely on from one version to
 * the next: a result code or a process code is never renumbered nor given
 * another meaning, and no code is ever reused; an exported function never
 * changes its name, its arguments or its calling convention; a document
 * element keeps its name and meaning. A minor version may add exports,
 * codes, document elements (a caller reading by key is not disturbed) and
 * settings; a major version is needed for anything else.
 */
#define BETPILOT_VERSION "1.1.0"
#define BETPILOT_VERSION_MAJOR 1
#define BETPILOT_VERSION_MINOR 1
#define BETPILOT_VERSION_PATCH 0

#if defined(_WIN32)
#define BETPILOT_CALL __stdcall
#else
#define BETPILOT_CALL
#endif

#if defined(BETPILOT_BUILDING)
#if defined(_WIN32)
/* Exported by undecorated name through betpilot.def only. */
#define BETPILOT_API
#else
#define BETPILOT_API __attribute__((visibility("default")))
#endif
#else
#if defined(_WIN32)
#define BETPILOT_API __declspec(dllimport)
#else
#define BETPILOT_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes, each with the English text betpilot_result_text gives for it. */
enum {
    BETPILOT_OK = 0,                     /* success */
    BETPILOT_ERR_DRIVER = -1,            /* the browser driver NAVIBOT.exe could not be started or waited for */
    BETPILOT_ERR_ARGUMENT = 100,         /* invalid argument: process code, request type, bet request or receipt
                                            number */
    BETPILOT_ERR_XML_STRUCTURE = 110,    /* get_xmldat: malformed XML: a mismatched closing tag or nesting too
                                            deep */
    BETPILOT_ERR_BUFFER_SMALL = 120,     /* get_xmldat_s / ipat_call_s: the buffer is too small for the value */
    BETPILOT_ERR_CREDENTIALS = 200,      /* credentials missing: no BETPILOT.ini, or one of its four values empty */
    BETPILOT_ERR_CLOSED = 300,           /* IPAT does not accept votes at this time, or the server had an internal
                                            error */
    BETPILOT_ERR_LOGIN_REFUSED = 301,    /* login refused: wrong INET-ID, subscriber number, PIN or P-ARS number */
    BETPILOT_ERR_NO_INFORMATION = 302,   /* IPAT has no information for that year, meeting, racecourse, day and
                                            race */
    BETPILOT_ERR_ODDS_NOT_READY = 303,   /* the odds of that race are not announced yet */
    BETPILOT_ERR_SESSION = 304,          /* the IPAT session became invalid or timed out */
    BETPILOT_ERR_TRANSITION = 305,       /* invalid page transition */
    BETPILOT_ERR_LIMIT = 306,            /* purchase limit exceeded */
    BETPILOT_ERR_VOTE_REFUSED = 307,     /* the vote was not accepted */
    BETPILOT_ERR_LOGIN_IMPOSSIBLE = 308, /* login not possible */
    BETPILOT_ERR_NO_FILE = 900,          /* type 1: the request file does not exist */
    BETPILOT_ERR_BUSY = 920,             /* another call holds this base directory or this account and the wait
                                            ran out; nothing was done; retry later (the wait: [DLL] LOCK_WAIT_MS) */
    BETPILOT_ERR_INTERRUPTED = 930,      /* 310/320, betpilot_interrupt before its last batch: stopped on the
                                            caller's interrupt: the batches reported stand, the others were not
                                            sent */
    BETPILOT_ERR_OUTCOME_UNKNOWN = 980,  /* outcome unknown: a vote sent could not be found among the receipts,
                                            or a batch was held because it buys a combination of a vote whose
                                            outcome is unknown (see the advice); repeat the same request, which
                                            takes the earlier vote's outcome (never a changed one); the day's
                                            receipts are shown by 720/730 */
    BETPILOT_ERR_NO_PAGE = 990,          /* the browser driver ended without saving a page */
    BETPILOT_ERR_EXCEPTION = 999         /* an unexpected error occurred; its message was shown */
};

/*
 * Process codes of ipat_call. A data code returns a result document; a
 * screen code (code % 100 >= 50) opens a page of the service for a person
 * and returns none. "request" marks the codes that need request data.
 */
enum {
    BETPILOT_CODE_OUTLINE = 110,                      /* race-meeting outline */
    BETPILOT_CODE_NOTICES = 120,                      /* important notices */
    BETPILOT_CODE_VOTE_MENU_SCREEN = 150,             /* vote menu screen */
    BETPILOT_CODE_NOTICES_SCREEN = 170,               /* important-notices screen */
    BETPILOT_CODE_DEPOSIT = 210,                      /* deposit instruction: accepted, does nothing (request) */
    BETPILOT_CODE_WITHDRAWAL = 220,                   /* withdrawal instruction: accepted, does nothing */
    BETPILOT_CODE_ACCOUNT_SCREEN = 250,               /* deposit and withdrawal menu screen */
    BETPILOT_CODE_VOTE_SEMI_AUTOMATIC = 310,          /* votes confirmed in a window for a person (request) */
    BETPILOT_CODE_VOTE = 320,                         /* votes placed by the library (request) */
    BETPILOT_CODE_VOTE_ENTRY_SCREEN = 350,            /* vote entry screen */
    BETPILOT_CODE_ODDS_VOTE_SCREEN = 450,             /* odds vote entry screen */
    BETPILOT_CODE_FLASH_VOTE_SCREEN = 550,            /* Flash vote entry screen */
    BETPILOT_CODE_INFORMATION_SCREEN = 650,           /* information menu screen */
    BETPILOT_CODE_LATEST_VOTE = 710,                  /* latest vote contents, current day */
    BETPILOT_CODE_RECEIPTS = 720,                     /* receipt numbers, current day */
    BETPILOT_CODE_RECEIPTS_PREVIOUS_DAY = 721,        /* receipt numbers, previous day */
    BETPILOT_CODE_CONTENTS = 730,                     /* vote contents, current day (request: receipt numbers) */
    BETPILOT_CODE_CONTENTS_PREVIOUS_DAY = 731,        /* vote contents, previous day (request) */
    BETPILOT_CODE_BALANCE = 740,                      /* balance, current day */
    BETPILOT_CODE_INQUIRY_SCREEN = 750,               /* inquiry menu screen */
    BETPILOT_CODE_LATEST_VOTE_SCREEN = 760,           /* latest vote contents screen, current day */
    BETPILOT_CODE_RECEIPTS_SCREEN = 770,              /* receipt numbers screen, current day */
    BETPILOT_CODE_RECEIPTS_PREVIOUS_DAY_SCREEN = 771, /* receipt numbers screen, previous day */
    BETPILOT_CODE_CONTENTS_SCREEN = 780,              /* vote contents screen, current day (request) */
    BETPILOT_CODE_CONTENTS_PREVIOUS_DAY_SCREEN = 781, /* vote contents screen, previous day (request) */
    BETPILOT_CODE_BALANCE_SCREEN = 790,               /* balance screen, current day */
    BETPILOT_CODE_TRAINING_SCREEN = 850,              /* betting-ticket training screen */
    BETPILOT_CODE_PIN_CHANGE_SCREEN = 950             /* PIN change screen */
};

/* Request data types of ipat_call. */
enum {
    BETPILOT_TYPE_FILE = 1, /* procdata is the path of a file holding the request */
    BETPILOT_TYPE_TEXT = 2  /* procdata is the request itself */
};

/*
 * Carries out one IPAT operation.
 *   code      process code (110, 120, 150, ... 950)
 *   type      BETPILOT_TYPE_FILE or BETPILOT_TYPE_TEXT
 *   procdata  request file path or request text; may be NULL for codes that
 *             need no request
 *   result    receives the result document: exactly its bytes, no
 *             terminating zero; untouched when there is no document. The
 *             buffer must be zero-filled and large enough (see ipat_call_s).
 *   log_path  file that receives the call's two log lines; NULL or "": none
 */
BETPILOT_API int32_t BETPILOT_CALL ipat_call(int32_t code, int32_t type, const char* procdata, char* result,
                                             const char* log_path);
typedef int32_t(BETPILOT_CALL* betpilot_ipat_call_fn)(int32_t code, int32_t type, const char* procdata, char* result,
                                                      const char* log_path);

/*
 * Stores the four credentials, scrambled, in "BETPILOT.ini".
 * Returns 0, 100 (a value empty, longer than 512 bytes, or holding a byte
 * that is not printable ASCII or one of & = [ ] # and space: nothing written)
 * or 999 (the file could not be written).
 */
BETPILOT_API int32_t BETPILOT_CALL ipat_config(const char* inet_id, const char* member_no, const char* pswd,
                                               const char* pars);
typedef int32_t(BETPILOT_CALL* betpilot_ipat_config_fn)(const char* inet_id, const char* member_no, const char* pswd,
                                                        const char* pars);

/*
 * Reads the text of the first element whose path of opening tags (for
 * example "/ipat/important_news", or "/ipat/data no=\"1\"/kai" with a
 * tag's attributes as written) equals key, and writes it with a terminating
 * zero into data. Returns 0 (the buffer is untouched when nothing matched),
 * 110 or 999. The caller's buffer must hold the longest value plus one byte;
 * see get_xmldat_s. When no path equals key, a step of it may give the
 * element's place among its parent's children of that name in brackets, 1
 * first ("/ipat/data[2]/kai"). docs/result-documents.en.md describes every
 * document.
 */
BETPILOT_API int32_t BETPILOT_CALL get_xmldat(const char* xml, const char* key, char* data);
typedef int32_t(BETPILOT_CALL* betpilot_get_xmldat_fn)(const char* xml, const char* key, char* data);

/* ---- Extensions ------------------------------------------------------- */

/*
 * get_xmldat with the size of data: never writes more than data_size bytes.
 * A value that does not fit with its terminating zero writes nothing and
 * returns BETPILOT_ERR_BUFFER_SMALL (120).
 */
BETPILOT_API int32_t BETPILOT_CALL get_xmldat_s(const char* xml, const char* key, char* data, int32_t data_size);
typedef int32_t(BETPILOT_CALL* betpilot_get_xmldat_s_fn)(const char* xml, const char* key, char* data,
                                                         int32_t data_size);

/*
 * Receives every message the library would show in a message box: the text
 * (Shift-JIS) and the box flags (289 question, 48 exclamation, 64
 * information). The handler is called on the thread that called the library.
 */
typedef void(BETPILOT_CALL* betpilot_message_handler)(void* context, const char* text, int32_t flags);

/*
 * Sets the message handler; NULL restores the default (a message box on
 * Windows, the text and a line feed on standard error elsewhere).
 */
BETPILOT_API void BETPILOT_CALL betpilot_set_message_handler(betpilot_message_handler handler, void* context);
typedef void(BETPILOT_CALL* betpilot_set_message_handler_fn)(betpilot_message_handler handler, void* context);

/*
 * ipat_call with the size of the result buffer. Never writes past
 * result_size bytes. When the document fits it is copied as by ipat_call
 * (no terminating zero is added; a zero follows only if the caller left one).
 * When it does not fit, nothing is written and the call's own result code is
 * returned as usual; in both cases *document_length (if not NULL) receives the
 * document's length in bytes (0: no document). The document of the last call
 * can always be fetched afterwards with betpilot_last_document, so an outcome
 * (a placed vote, say) never has to be asked for twice.
 */
BETPILOT_API int32_t BETPILOT_CALL ipat_call_s(int32_t code, int32_t type, const char* procdata, char* result,
                                               int32_t result_size, int32_t* document_length, const char* log_path);
typedef int32_t(BETPILOT_CALL* betpilot_ipat_call_s_fn)(int32_t code, int32_t type, const char* procdata, char* result,
                                                        int32_t result_size, int32_t* document_length,
                                                        const char* log_path);

/*
 * Copies the document of the most recent ipat_call, ipat_call_s or
 * betpilot_check_bets of this process into buffer, followed by a
 * terminating zero, when it fits in buffer_size bytes; *document_length (if not NULL) receives its length.
 * Returns 0, or BETPILOT_ERR_BUFFER_SMALL (120) with nothing written.
 */
BETPILOT_API int32_t BETPILOT_CALL betpilot_last_document(char* buffer, int32_t buffer_size, int32_t* document_length);
typedef int32_t(BETPILOT_CALL* betpilot_last_document_fn)(char* buffer, int32_t buffer_size, int32_t* document_length);

/*
 * Receives every progress step of ipat_call: the step's label (Shift-JIS, the
 * text the progress window shows, for example "IPAT投票確認") and the bar's
 * position 0..100, or -1 when the step leaves the bar where it is. Called on
 * the thread that called the library, also where no window is shown.
 */
typedef void(BETPILOT_CALL* betpilot_progress_handler)(void* context, const char* text, int32_t percent);

/* Sets the progress handler; NULL: none (the window alone shows progress). */
BETPILOT_API void BETPILOT_CALL betpilot_set_progress_handler(betpilot_progress_handler handler, void* context);
typedef void(BETPILOT_CALL* betpilot_set_progress_handler_fn)(betpilot_progress_handler handler, void* context);

/*
 * What became of each batch of the most recent 310 or 320 call, as a
 * document beside its result document (which stays as it is): per batch
 *   <vote no="K"><status>S</status><receipt>NNNN</receipt></vote>
 * one element a line, S one of "placed" (the service holds it under the
 * receipt number; with 310: voted by the person in the window), "not_placed"
 * (it does not), "unknown" (nobody can tell yet: see the journal) and
 * "not_sent" (no vote of it left the library: an invalid or refused batch).
 * The receipt is empty unless placed. A batch of a call that repeats a call
 * told 980 and took an earlier vote's outcome instead of voting also holds
 * <earlier>ID</earlier>, that vote's journal id (the result document says
 * so too, with <earlier no="K">ID</earlier> after the batch's result). Empty (length 0) after any other call
 * and when no batch was handled. Copied with a terminating zero when it fits
 * in buffer_size bytes; *document_length (if not NULL) receives its length.
 * Returns 0, or BETPILOT_ERR_BUFFER_SMALL (120) with nothing written.
 */
BETPILOT_API int32_t BETPILOT_CALL betpilot_last_votes(char* buffer, int32_t buffer_size, int32_t* document_length);
typedef int32_t(BETPILOT_CALL* betpilot_last_votes_fn)(char* buffer, int32_t buffer_size, int32_t* document_length);

/*
 * The advice for the user of the most recent ipat_call, ipat_call_s or
 * betpilot_check_bets, in Shift-JIS: for a refusal page (result codes
 * 300..308) the service's own words (for example "INET-IDが間違っています。
 * ...Code = 2215"); for a bet request refused with 100 the first bet that
 * cannot be sent, its element and why, in Japanese and then English in
 * parentheses ("買い目 3（バッチ 1）の kind: ... (bet 3, batch 1, kind: unknown
 * kind "UMAREN"; the kinds are TAN FUKU ...)"); empty when there is
 * none; for a batch not sent (980) because it buys a combination of an
 * earlier vote, that vote's id, what became of it and the combinations they
 * share. Copied with a terminating zero when it fits in
 * buffer_size bytes; *advice_length (if not NULL) receives its length.
 * Returns 0, or BETPILOT_ERR_BUFFER_SMALL (120) with nothing written.
 */
BETPILOT_API int32_t BETPILOT_CALL betpilot_last_advice(char* buffer, int32_t buffer_size, int32_t* advice_length);
typedef int32_t(BETPILOT_CALL* betpilot_last_advice_fn)(char* buffer, int32_t buffer_size, int32_t* advice_length);

/* Languages of betpilot_result_text. */
enum {
    BETPILOT_TEXT_JAPANESE = 0, /* Shift-JIS */
    BETPILOT_TEXT_ENGLISH = 1   /* ASCII */
};

/*
 * What a result code means, in one line for a person, zero-terminated; the
 * text lives as long as the library is loaded. Empty ("") for a code that
 * no entry point returns.
 */
BETPILOT_API const char* BETPILOT_CALL betpilot_result_text(int32_t code, int32_t language);
typedef const char*(BETPILOT_CALL* betpilot_result_text_fn)(int32_t code, int32_t language);

/*
 * The bet check: reads a bet request exactly as ipat_call with code 310 or
 * 320 reads it (type and procdata as there: BETPILOT_TYPE_FILE and a path,
 * or BETPILOT_TYPE_TEXT and the request) and judges every bet, sending
 * nothing and needing neither credentials nor NAVIBOT. outline: a document of
 * code 110 to judge the bets against the day as well (racecourses holding a
 * meeting, races, runners, scratched horses, races whose sales have closed);
 * NULL or "": the request alone.
 *
 * The document ("/ipat/check/valid" 1 or 0) gives for the request its bets,
 * the invalid ones, the combinations (点数) and money of the valid ones, the
 * number of batches of 50 and for each batch ("/ipat/batch") its bets,
 * combinations and the total in yen that 320 sends with it; for each bet
 * ("/ipat/data") whether it is valid, its batch and slot, its bet type code,
 * combinations and money and, when it is not valid, the element, the reason
 * in Japanese ("reason") and English ("reason_en") and who refuses it
 * ("library": 310 and 320 return 100 for its batch before any vote page;
 * "service": a reason of the day's outline, which the service refuses).
 *
 * Returns 0 when every bet is valid, 100 (BETPILOT_ERR_ARGUMENT) when one is
 * not, the request holds none or the outline is no 110 document, 900 when
 * the file does not exist, 999. The document is copied as by ipat_call_s
 * (only when it fits in result_size; *document_length receives its length)
 * and stays available through betpilot_last_document; betpilot_last_advice
 * names the first bet that cannot be sent.
 */
BETPILOT_API int32_t BETPILOT_CALL betpilot_check_bets(int32_t type, const char* procdata, const char* outline,
                                                       char* result, int32_t result_size, int32_t* document_length);
typedef int32_t(BETPILOT_CALL* betpilot_check_bets_fn)(int32_t type, const char* procdata, const char* outline,
                                                       char* result, int32_t result_size, int32_t* document_length);

/*
 * Settles by hand an open vote of the base directory's journal (one whose
 * outcome the library could not see: result 980), after a person looked at
 * the day's receipts: placed = 1 with its receipt number when known (receipt
 * may be NULL or ""), which the vote then claims for the account so that no
 * other vote can take it for its own; placed = 0: not placed (recorded as
 * result 307). Takes the base directory's and the account's locks as a call
 * does and writes the outcome to the journal, on the disk.
 * Returns 0 (betpilot_last_advice: the vote's journal line as settled), 100
 * (an unknown id, a vote settled already, a receipt another vote holds, bad
 * arguments: nothing written), 200 (no credentials), 920 (busy), 999 (a file
 * that cannot be read or written); betpilot_last_advice says why.
 */
BETPILOT_API int32_t BETPILOT_CALL betpilot_settle_vote(const char* id, int32_t placed, const char* receipt);
typedef int32_t(BETPILOT_CALL* betpilot_settle_vote_fn)(const char* id, int32_t placed, const char* receipt);

/*
 * The vote journal of the base directory for a person (Shift-JIS, CR LF):
 * one line a batch with its time, bets, amount, what became of it and its
 * id; one line a batch of a repeated call that took an earlier vote's
 * outcome; one line a damaged record, of the journal and of the account's
 * claims file. Copied with a terminating zero when it fits in buffer_size
 * bytes; *text_length (if not NULL) receives its length. Returns 0, 120
 * (BETPILOT_ERR_BUFFER_SMALL: nothing written) or 999 when a file exists and
 * cannot be read (betpilot_last_advice names it and why; the text holds what
 * could be read).
 */
BETPILOT_API int32_t BETPILOT_CALL betpilot_journal_text(char* buffer, int32_t buffer_size, int32_t* text_length);
typedef int32_t(BETPILOT_CALL* betpilot_journal_text_fn)(char* buffer, int32_t buffer_size, int32_t* text_length);

/*
 * Asks the running call to stop at its next safe point: no batch of a 310 or
 * 320 begins after it, a lost answer is looked for no longer than it takes
 * to read the receipts once (the batch is then 980 unless found), and the
 * open votes of the journal are left for the next call. A batch whose
 * execution went out is always seen through. The call then returns the code
 * of its last batch when that is not 0, else BETPILOT_ERR_INTERRUPTED (930);
 * betpilot_last_votes lists every batch, those not sent as "not_sent". Only
 * sets a flag, so it may be called from another thread or a signal handler
 * (Ctrl+C). A call waiting for another's lock stops waiting and returns 930
 * having done nothing. Asked between calls, it stops the next call at its
 * first safe point; a call clears it when it ends.
 */
BETPILOT_API void BETPILOT_CALL betpilot_interrupt(void);
typedef void(BETPILOT_CALL* betpilot_interrupt_fn)(void);

/*
 * The version of the library that was loaded ("1.1.0"), zero-terminated; it
 * lives as long as the library is loaded. A caller compiled with this header
 * may compare it with BETPILOT_VERSION.
 */
BETPILOT_API const char* BETPILOT_CALL betpilot_version(void);
typedef const char*(BETPILOT_CALL* betpilot_version_fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* BETPILOT_H */
