/* Host functions RTKLib leaves to the program linking it (declared at the end of rtklib.h).
 * The tests have no progress display: messages are dropped and the time spans ignored. */
#include "qel_rtklib.h"

int showmsg(const char *format, ...) {
    (void)format;
    return 0;
}

void settspan(gtime_t ts, gtime_t te) {
    (void)ts;
    (void)te;
}

void settime(gtime_t time) { (void)time; }
