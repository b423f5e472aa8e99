/* RTKLib's debug trace calls compiled out, arguments and all.
 *
 * RTKLib's trace functions test the trace level only inside the call, so every call site
 * computes its arguments first, with tracing off as well: time_str() and sprintf for each
 * epoch and satellite, matrices formatted for tracemat. Debian builds the library and its
 * programs that way. Included at the end of rtklib.h (after the declarations) by the build of
 * build-rtklib-notrace.sh when RTKLIB_NOTRACE is defined: every call of these functions then
 * expands to nothing, and its arguments are never evaluated. The arguments of RTKLib's trace
 * calls only read state or format it (time_str, code2obs, errsock), so the results stay the
 * same (the script checks rnx2rtkp's output against Debian's build byte for byte).
 * traceopen, traceclose and tracelevel stay functions.
 * rtkcmn.c defines the functions with their names in parentheses, which a function-like macro
 * leaves alone. */
#ifndef RTKLIB_NOTRACE_H
#define RTKLIB_NOTRACE_H

/* Variadic macros are C99; RTKLib is built as C90 (-ansi -pedantic). */
#if defined(__GNUC__)
#pragma GCC system_header
#endif

#if defined(RTKLIB_NOTRACE)
#define trace(...) ((void)0)
#define tracet(...) ((void)0)
#define tracemat(...) ((void)0)
#define traceobs(...) ((void)0)
#define tracenav(...) ((void)0)
#define tracegnav(...) ((void)0)
#define tracehnav(...) ((void)0)
#define tracepeph(...) ((void)0)
#define tracepclk(...) ((void)0)
#define traceb(...) ((void)0)
#endif

#endif
