// The exchange between the library and its browser driver NAVIBOT, and what
// both expect of the service's pages: the files beside the driver, its exit
// codes, the protocol of a driver that stays, the request lines the library
// writes and the ways a page writes a hidden form field. The library, the
// driver and the simulator take them from here, so that the two sides of
// the exchange cannot drift apart.
#pragma once

#include <string>
#include <string_view>

namespace betpilot::exchange {

// ------------------------------------------------------------------ files

// All of them lie in the library's base directory, beside the driver.
inline constexpr char kDriverProgram[] = "NAVIBOT.exe";
inline constexpr char kRequestFile[] = "NAVIBOT.dat";     // the request lines, CR LF after each
inline constexpr char kPageFile[] = "NAVIBOT.html";       // the last page the driver fetched
inline constexpr char kSettingsFile[] = "NAVIBOT.ini";    // the driver's own settings
inline constexpr char kCookieFile[] = "NAVIBOT.cookies";  // the driver's cookie jar
// Written by the driver in window mode when it could start no browser: what
// the caller is to tell the person, as INI text, and removed by the caller.
inline constexpr char kNoticeFile[] = "NAVIBOT.notice";
inline constexpr char kNoticeSection[] = "NOTICE";
inline constexpr char kNoticeUrl[] = "URL";         // the address to open
inline constexpr char kNoticeWaitMs[] = "WAIT_MS";  // how long the driver waits for it
// The notice file's text; the caller takes it as complete once it ends in CR LF.
std::string notice_text(std::string_view url, long long wait_ms);

// Written by the driver at the end of every run, for the caller to say what
// happened when a run brought no page of the service: the address of the
// last line it carried out or tried (its credentials masked), the HTTP
// status of that line's answer (none when no answer came), why the line
// failed, and how long it waited for it. INI text, one section.
inline constexpr char kReportFile[] = "NAVIBOT.report";
inline constexpr char kReportSection[] = "RUN";
inline constexpr char kReportAddress[] = "ADDRESS";
inline constexpr char kReportStatus[] = "STATUS";
inline constexpr char kReportFailure[] = "FAILURE";
inline constexpr char kReportWaitedMs[] = "WAITED_MS";
struct RunReport {
    std::string address;
    int status = 0;       // 0: no answer
    std::string failure;  // empty: the line was carried out
    long long waited_ms = 0;
};
// The report file's text (line ends within values become spaces).
std::string report_text(const RunReport& report);
// An HTTP answer with this status or above ends a run: the lines after it
// are not carried out, and the page of that answer is the run's page.
inline constexpr int kFirstErrorStatus = 400;

// The driver's one option: the pages are shown to a person.
inline constexpr char kWindowOption[] = "-window";

// ------------------------------------------------------------ exit codes

// What a run of the driver ends with. kExitNotSent, kExitNoAnswer and
// kExitBroken tell apart what became of a request that failed: only after
// kExitNotSent is a vote execution certainly not placed.
enum ExitCode : int {
    kExitOk = 0,              // every line carried out, the page file written
    kExitNotSent = 1,         // a line failed before any request of it reached the server whole; no page file
    kExitNothingToDo = 2,     // no request file, no line in it, or no line carried out
    kExitCannotWrite = 3,     // the page file could not be written
    kExitSetupFailed = 4,     // the HTTP client could not be set up (CA_FILE unreadable)
    kExitNoAnswer = 5,        // a line's request went out and no answer came in time (it may still
                              // be carried out); no page file
    kExitBroken = 6,          // a line's request went out and the connection broke or the answer
                              // was cut off; no page file
    kExitVoteUnanswered = 7,  // window mode: the pages were shown and the last one written, and a
                              // vote execution the person sent got no answer of the service (it may
                              // still be carried out)
};

// ------------------------------------------------------ a driver that stays

// Asked for with this variable set to "1" in the driver's environment
// (hidden mode only), the driver carries out the request file it was
// started on, writes kStayDone and the exit code as a line on its standard
// output, and carries out the request file again for each kStayNext line on
// its standard input, until that input ends. A driver that does not know it
// ends after one request, which the caller takes as a run of its own.
inline constexpr char kStayVariable[] = "NAVIBOT_SERVE";
inline constexpr char kStayAssignment[] = "NAVIBOT_SERVE=1";
static_assert(std::string_view(kStayAssignment).substr(0, sizeof kStayVariable - 1) == kStayVariable &&
              std::string_view(kStayAssignment).substr(sizeof kStayVariable - 1) == "=1");
// The control lines, each ended by LF.
inline constexpr char kStayDone[] = "DONE ";  // + the exit code of the request just carried out
inline constexpr char kStayNext[] = "NEXT";   // the request file holds the next request

// --------------------------------------------------------- request lines

// A line of the request file is an address (with "?" and a query: a GET),
// or an address, one space and form data (a POST). In front of the address,
// kNewsSkip makes the line one that is carried out only after the
// important-notices page. A value written "[name]" among the pieces of a
// query or of form data is filled by the driver with the field of that name
// on the page the line before reached.
inline constexpr std::string_view kNewsSkip = "[NEWSSKIP]";
std::string placeholder(std::string_view name);

// The service's programs, each a path below the IPAT main site's address.
inline constexpr char kLoginCgi[] = "/pw_020_i.cgi";
inline constexpr char kVoteEntryCgi[] = "/pw_050_i.cgi";
inline constexpr char kVoteConfirmCgi[] = "/pw_060_i.cgi";
inline constexpr char kVoteExecuteCgi[] = "/pw_070_i.cgi";
inline constexpr char kInquiryMenuCgi[] = "/pw_090_i.cgi";
inline constexpr char kBalanceCgi[] = "/pw_100_i.cgi";
inline constexpr char kVoteContentsCgi[] = "/pw_110_i.cgi";
inline constexpr char kReceiptListCgi[] = "/pw_130_i.cgi";
inline constexpr char kFlashVoteCgi[] = "/pw_400_i.cgi";
inline constexpr char kTrainingCgi[] = "/pw_510_i.cgi";
inline constexpr char kOddsVoteCgi[] = "/pw_800_i.cgi";

// The pages of the other two sites, each a path below its site's address.
inline constexpr char kInfoMenuPath[] = "/p/s";                             // the information site's menu
inline constexpr char kAccountMenuPath[] = "/jraaccount2036/menu";          // the account site's menu
inline constexpr char kAccountPasswordPath[] = "/jraaccount2036/password";  // its PIN change

// The step a request names in its field g: the page of the service it is
// sent from, which the service checks against the program it goes to.
inline constexpr char kLoginStep[] = "080";  // the login (kLoginCgi) from the top page
// A batch of bets sent from the vote entry to the vote confirmation
// (kVoteConfirmCgi).
inline constexpr char kVoteConfirmStep[] = "050";
// A confirmed batch sent from the confirmation page to the vote execution
// (kVoteExecuteCgi): the step that places the vote.
inline constexpr char kVoteExecuteStep[] = "060";
// An inquiry from the inquiry menu: the balance, the receipt list of a day,
// the latest vote.
inline constexpr char kInquiryStep[] = "090";
// The contents of one vote, from the receipt list.
inline constexpr char kVoteContentsStep[] = "130";
inline constexpr char kInfoMenuStep[] = "Mnu02";  // the information site's menu

// A POST line: site + cgi, one space, the form data as it is.
std::string post_line(std::string_view site, std::string_view cgi, std::string_view form_data);

// The session's values a request of the inquiries sends back: real values
// read after the login, or the placeholders the driver fills when the line
// follows the login lines in one run (driver_filled).
struct Session {
    std::string_view uh, inetid, u, nm, zj;
};
Session driver_filled(std::string_view inetid);

// The day of an inquiry ("k="): the service's day, the day before it.
inline constexpr std::string_view kToday = "1";
inline constexpr std::string_view kPreviousDay = "2";
// The latest vote of the service's day is asked (pw_110) with this day and
// this receipt number.
inline constexpr std::string_view kLatestVoteDay = "3";
inline constexpr std::string_view kLatestVoteReceipt = "0000";

// The receipt list of a day (pw_130).
std::string receipt_list_line(std::string_view site, const Session& s, std::string_view day);
// The contents of one vote of a day by its receipt number (pw_110).
std::string vote_contents_line(std::string_view site, const Session& s, std::string_view day, std::string_view receipt);
// The contents of the latest vote of the service's day (pw_110 as the
// inquiry menu asks it).
std::string latest_vote_line(std::string_view site, const Session& s);
// The balance of the service's day (pw_100; sends no nm, zj).
std::string balance_line(std::string_view site, const Session& s);

// ---------------------------------------------------------- hidden fields

// The four ways the service's pages write a hidden field, in the order the
// library tries them.
enum class FieldForm : int {
    kUpperQuoted = 1,    // <INPUT TYPE=HIDDEN NAME=x VALUE="v">
    kNameLast = 2,       // <input type=hidden value=v name=x>  (the name ends the tag)
    kLowerQuoted = 3,    // <input type="hidden" name="x" value="v">
    kLinkParameter = 4,  // <a href=/path;x=v class=...>  (inside a link, ends at a space)
};
inline constexpr int kFieldForms = 4;

// The markup of a field written in that form (what the simulator's pages
// hold).
std::string field_markup(FieldForm form, std::string_view name, std::string_view value);

// The text whose occurrence in a page says the field is written in that form.
std::string field_marker(FieldForm form, std::string_view name);

// The library's reading of a field: the first form whose marker occurs in
// the page (find_text, case-sensitive) decides, and the value is cut out
// with extract_between, spaces, tabs and line breaks removed, with an error
// slot of its own. Empty when no marker occurs.
//
// The driver reads fields differently on purpose (navibot/src/html.h,
// find_form_value): it fills placeholders as a browser would submit the
// form, so it tokenizes the tags (any letter case, quoting and attribute
// order, the value as it stands), while the library keeps to these four
// exact markers.
std::string form_value(std::string_view page, std::string_view name);

}  // namespace betpilot::exchange
