/*
 * A C caller that links BETPILOT.DLL through an import library instead of
 * loading it by name: built once against libbetpilot.dll.a with MinGW and
 * once against BETPILOT.lib with clang and lld-link (without any C runtime,
 * BETPILOT_NO_CRT), for x86 and x64. It calls every entry point, the two
 * handlers included, and exits with 0, or with the number of the first check
 * that failed. Run it from a base directory that holds a NAVIBOT.exe: the
 * library is loaded before the first line of the program runs.
 */
#include "betpilot.h"

#if defined(_WIN32)
#define CALLBACK_CC __stdcall
#else
#define CALLBACK_CC
#endif

static char buffer[4096];
static int progress_steps;
static int32_t last_percent = -2;
static int messages;

static int same(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

static int starts_with(const char* text, const char* prefix) {
    while (*prefix)
        if (*text++ != *prefix++) return 0;
    return 1;
}

static void CALLBACK_CC on_progress(void* context, const char* text, int32_t percent) {
    if (context == &progress_steps && text && *text) ++progress_steps;
    last_percent = percent;
}

static void CALLBACK_CC on_message(void* context, const char* text, int32_t flags) {
    (void)flags;
    if (context == &messages && text && *text) ++messages;
}

static int check(void) {
    int32_t length = -1;
    if (get_xmldat("<ipat>\r\n  <a>1 2</a>\r\n</ipat>\r\n", "/ipat/a", buffer) != 0) return 1;
    if (!same(buffer, "12")) return 2;
    if (get_xmldat_s("<ipat>\r\n  <a>123</a>\r\n</ipat>\r\n", "/ipat/a", buffer, 3) != BETPILOT_ERR_BUFFER_SMALL)
        return 3;
    if (!starts_with(betpilot_result_text(BETPILOT_ERR_LOGIN_REFUSED, BETPILOT_TEXT_ENGLISH), "login refused"))
        return 4;

    betpilot_set_message_handler(on_message, &messages);
    if (ipat_config("", "1", "2", "3") != BETPILOT_ERR_ARGUMENT) return 5;
    if (ipat_config("A1B2C3D4", "12345678", "1234", "5678") != BETPILOT_OK) return 6;
    if (ipat_call(999, BETPILOT_TYPE_FILE, "", buffer, "") != BETPILOT_ERR_ARGUMENT) return 7;

    /* An accepted call without a page: the progress steps reach the handler;
       the progress window's title reads the date of the loaded BETPILOT.DLL,
       which lies in another folder than this one: no message. */
    betpilot_set_progress_handler(on_progress, &progress_steps);
    if (ipat_call_s(220, BETPILOT_TYPE_TEXT, "", buffer, (int32_t)sizeof buffer, &length, "") != BETPILOT_OK) return 8;
    if (length != 0) return 9;
    if (progress_steps != 2 || last_percent != 100) return 10;
    if (messages != 0) return 11;
    betpilot_set_progress_handler(0, 0);
    betpilot_set_message_handler(0, 0);

    if (betpilot_last_document(buffer, (int32_t)sizeof buffer, &length) != BETPILOT_OK || length != 0) return 12;
    if (betpilot_last_advice(buffer, (int32_t)sizeof buffer, &length) != BETPILOT_OK || length != 0) return 13;
    if (betpilot_last_votes(buffer, (int32_t)sizeof buffer, &length) != BETPILOT_OK || length != 0) return 14;
    /* A bet judged without sending anything: one valid win bet. */
    if (betpilot_check_bets(BETPILOT_TYPE_TEXT, "20090329,6,11,TAN,NORMAL,100,03", "", buffer, (int32_t)sizeof buffer,
                            &length) != BETPILOT_OK ||
        length <= 0)
        return 15;
    /* The vote journal: none in this folder, and no vote to settle. */
    if (betpilot_journal_text(buffer, (int32_t)sizeof buffer, &length) != BETPILOT_OK || length != 0) return 16;
    if (betpilot_settle_vote("no-such-vote", 0, "") != BETPILOT_ERR_ARGUMENT) return 17;
    /* Every entry point is linked (the interrupt is taken by the next call). */
    betpilot_interrupt();
    if (ipat_call(999, BETPILOT_TYPE_FILE, "", buffer, "") != BETPILOT_ERR_ARGUMENT) return 18;
    /* The library's version is the header's it was built with. */
    if (!same(betpilot_version(), BETPILOT_VERSION)) return 19;
    return 0;
}

#if defined(BETPILOT_NO_CRT)
/* The entry point of a program without a C runtime: what it returns is the
   process's exit code. */
int __stdcall link_check_entry(void* peb) {
    (void)peb;
    return check();
}
#else
int main(void) { return check(); }
#endif
