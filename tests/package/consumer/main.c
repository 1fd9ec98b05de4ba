/* Linked against libbetpilot: reads a value through get_xmldat and the
   meaning of a result code; exits with 0 when both are right. */
#include <betpilot.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    char value[16] = {0};
    if (get_xmldat("<ipat>\r\n  <a>1 2</a>\r\n</ipat>\r\n", "/ipat/a", value) != BETPILOT_OK) return 1;
    if (strcmp(value, "12") != 0) return 2;
    if (strcmp(betpilot_result_text(BETPILOT_ERR_NO_PAGE, BETPILOT_TEXT_ENGLISH),
               "the browser driver ended without saving a page") != 0)
        return 3;
    puts("consumer ok");
    return 0;
}
