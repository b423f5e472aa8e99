/* RTKLib's header for the differential tests, with its warnings kept out of the build.
 *
 * rtklib.h is not clean under this project's warning flags; it comes in through the system
 * include path of RTKLIB::RTKLIB, and the pragmas below cover a build that puts it on the
 * ordinary path. It must be compiled with the definitions of Debian's build (the target carries
 * them): they size its structures. */
#ifndef QEL_RTKLIB_H
#define QEL_RTKLIB_H

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif

#include <rtklib.h>

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#if !defined(ENAGLO) || !defined(ENAQZS) || !defined(ENAGAL) || !defined(ENACMP) || \
    !defined(ENAIRN) || NFREQ != 5 || NEXOBS != 3
#error "rtklib.h needs the definitions of Debian's build (link RTKLIB::RTKLIB)"
#endif

#endif
