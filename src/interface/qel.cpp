// The C face of the library: each export checks its handle, forwards to
// the object behind it and returns the result unchanged.  No C++ exception
// leaves this file.
#include <new>

#include "common/assert.hpp"
#include "filter/filter.hpp"
#include "integrity/raim.hpp"
#include "common/tmqel.hpp"
#include "qel.h"
#include "position/crdpnt.hpp"
#include "position/crdsat.hpp"
#include "prognosis/prgns.hpp"
#include "unpack/lstsat.hpp"

using qel::lstsat_t;
using qel::TmQel;
using qel::crdpnt_t;
using qel::crdsat_t;
using qel::prgns_t;
using qel::Filter_t;
using qel::raim_t;

namespace {

// Creates a family object; a failed allocation gives a null handle.
template <class T>
int* makeHandle() noexcept {
    // The function is noexcept, so an exception that escaped from here would end the program
    // through std::terminate. The catch-all takes a throwing constructor of T as well as a failed
    // allocation.
    try {
        // The int* is only an opaque token, since no int lives at that address. It has to come
        // back to an export that casts it to the same T, so a handle from one family must not be
        // passed to another.
        return reinterpret_cast<int*>(new T());
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

// ---------------------------------------------------------------- frame converter

extern "C" int* cnvx0c_init(void) { return makeHandle<lstsat_t>(); }

// Ends the ownership that cnvx0c_init gave the caller. The object is destroyed as an lstsat_t, the
// type it was created with, and the handle must not be used or released again afterwards.
extern "C" void cnvx0c_finit(int* h) {
    // The text spells out this export's own signature and goes to both macros below. When a
    // parameter or the return type changes, change the string with it; the same holds for the
    // other exports that carry a sig.
    static constexpr char sig[] = "void cnvx0c_finit(int*)";
    QEL_SIGNATURE_IS(sig);
    delete QEL_HANDLE(lstsat_t, h, sig);
}

extern "C" void* cnvx0c_upx0c(int* h, void* frame) {
    static constexpr char sig[] = "void* cnvx0c_upx0c(int*, void*)";
    QEL_SIGNATURE_IS(sig);
    // The frame goes on as a plain void*, without the cast to a table type that the list arguments
    // of other exports get, so its layout is a matter between the caller and lstsat_t.
    return QEL_HANDLE(lstsat_t, h, sig)->upx0c(frame);
}

extern "C" void* cnvx0c_getTblGpsUtc(int* h) {
    static constexpr char sig[] = "void* cnvx0c_getTblGpsUtc(int*)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(lstsat_t, h, sig)->getTblGpsUtc();
}

// Unlike cnvx0c_finit this keeps the object alive, so the same handle goes on being used after the
// call.
extern "C" void cnvx0c_clear(int* h) {
    static constexpr char sig[] = "void cnvx0c_clear(int*)";
    QEL_SIGNATURE_IS(sig);
    QEL_HANDLE(lstsat_t, h, sig)->clear();
}

// ---------------------------------------------------------------- satellite coordinates

extern "C" int* crdsat_init(void) { return makeHandle<crdsat_t>(); }

extern "C" void crdsat_finit(int* h) {
    static constexpr char sig[] = "void crdsat_finit(int*)";
    QEL_SIGNATURE_IS(sig);
    delete QEL_HANDLE(crdsat_t, h, sig);
}

extern "C" void* crdsat_get(int* h, void* lst, unsigned int t, int leap) {
    static constexpr char sig[] = "void* crdsat_get(int*, void*, unsigned int, int)";
    QEL_SIGNATURE_IS(sig);
    // A static_cast from void* checks nothing: the caller must really pass an lsttblSat_t. The
    // const means that get receives the list for reading only.
    return QEL_HANDLE(crdsat_t, h, sig)->get(static_cast<const lsttblSat_t*>(lst), t, leap);
}

extern "C" void crdsat_clear(int* h) {
    static constexpr char sig[] = "void crdsat_clear(int*)";
    QEL_SIGNATURE_IS(sig);
    QEL_HANDLE(crdsat_t, h, sig)->clear();
}

// Takes k and s2 where crdsat_getGps takes leap. Both are plain int, so swapping them would
// compile without a complaint; keep the order the same here, in the string and in the call.
extern "C" void* crdsat_getGlo(int* h, void* lst, unsigned int t, int k, int s2) {
    static constexpr char sig[] = "void* crdsat_getGlo(int*, void*, unsigned int, int, int)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(crdsat_t, h, sig)->getGlo(static_cast<const lsttblSat_t*>(lst), t, k, s2);
}

extern "C" void* crdsat_getGps(int* h, void* lst, unsigned int t, int leap) {
    static constexpr char sig[] = "void* crdsat_getGps(int*, void*, unsigned int, int)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(crdsat_t, h, sig)->getGps(static_cast<const lsttblSat_t*>(lst), t, leap);
}

// Only a bare pointer arrives, without a length, so the caller must supply as many doubles as
// setPnt reads. The two unsigned arguments after it can be swapped without the compiler noticing.
extern "C" void crdsat_setPnt(int* h, double* point, unsigned int kind, unsigned int frame) {
    static constexpr char sig[] = "void crdsat_setPnt(int*, double*, unsigned int, unsigned int)";
    QEL_SIGNATURE_IS(sig);
    QEL_HANDLE(crdsat_t, h, sig)->setPnt(point, kind, frame);
}

// ---------------------------------------------------------------- navigation solution

extern "C" int* crdpnt_init(void) { return makeHandle<crdpnt_t>(); }

extern "C" void crdpnt_finit(int* h) {
    static constexpr char sig[] = "void crdpnt_finit(int*)";
    QEL_SIGNATURE_IS(sig);
    delete QEL_HANDLE(crdpnt_t, h, sig);
}

extern "C" void crdpnt_set(int* h, int mode) {
    static constexpr char sig[] = "void crdpnt_set(int*, int)";
    QEL_SIGNATURE_IS(sig);
    QEL_HANDLE(crdpnt_t, h, sig)->set(mode);
}

// The list here is an lsttblCrdSat_t, not the lsttblSat_t that crdsat_get takes. Both arrive as
// void*, so the compiler cannot tell a caller that the wrong one was passed.
extern "C" void* crdpnt_get(int* h, void* lst) {
    static constexpr char sig[] = "void* crdpnt_get(int*, void*)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(crdpnt_t, h, sig)->get(static_cast<const lsttblCrdSat_t*>(lst));
}

// No handle check: a null handle is a harmless no-op.
extern "C" void crdpnt_clear(int* h) {
    // The test has to come before the member call, because calling through a null pointer is
    // undefined. A non-null value goes straight to the cast and must therefore come from
    // crdpnt_init.
    if (h != nullptr) reinterpret_cast<crdpnt_t*>(h)->clear();
}

extern "C" void* crdpnt_getSpd(int* h) {
    static constexpr char sig[] = "void* crdpnt_getSpd(int*)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(crdpnt_t, h, sig)->getSpd();
}

extern "C" void* crdpnt_getTau(int* h, void* lst, double tau) {
    static constexpr char sig[] = "void* crdpnt_getTau(int*, void*, double)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(crdpnt_t, h, sig)->getTau(static_cast<const lsttblCrdSat_t*>(lst), tau);
}

// ---------------------------------------------------------------- integrity monitoring

extern "C" int* raim_init(void) { return makeHandle<raim_t>(); }

extern "C" void raim_finit(int* h) {
    static constexpr char sig[] = "void raim_finit(int*)";
    QEL_SIGNATURE_IS(sig);
    delete QEL_HANDLE(raim_t, h, sig);
}

// There is no return value, so results can reach the caller only through the object or through
// lst, which is passed on as mutable while prg is const.
extern "C" void raimSat(int* h, void* lst, void* prg, unsigned int minEpochs, double mask, double dt,
                        unsigned int sys) {
    static constexpr char sig[] = "void raimSat(int*, void*, void*, unsigned int, double, double, unsigned int)";
    QEL_SIGNATURE_IS(sig);
    QEL_HANDLE(raim_t, h, sig)->raimSat(static_cast<lsttblSat_t*>(lst), static_cast<const lsttblPrgSat_t*>(prg),
                                        minEpochs, mask, dt, sys);
}

// The tables are typed here, so a C++ caller that mixes up lst and pnt gets a compile error, which
// the void* parameters of raimSat cannot give. Note that sys is int here but unsigned in raimSat.
extern "C" int raimComb(int* h, lsttblCrdSat_t* lst, tblCrdPnt_t* pnt, double spdMax, int sys) {
    static constexpr char sig[] = "int raimComb(int*, lsttblCrdSat_t*, tblCrdPnt_t*, double, int)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(raim_t, h, sig)->raimComb(lst, pnt, spdMax, sys);
}

extern "C" double raimStats(int* h, lsttblCrdSat_t* lst, tblCrdPnt_t* pnt) {
    static constexpr char sig[] = "double raimStats(int*, lsttblCrdSat_t*, tblCrdPnt_t*)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(raim_t, h, sig)->raimStats(lst, pnt);
}

extern "C" double raimTau(int* h, lsttblCrdSat_t* lst, tblCrdPnt_t* pnt) {
    static constexpr char sig[] = "double raimTau(int*, lsttblCrdSat_t*, tblCrdPnt_t*)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(raim_t, h, sig)->raimTau(lst, pnt);
}

// ---------------------------------------------------------------- filtering

extern "C" int* filter_init(void) { return makeHandle<Filter_t>(); }

extern "C" void filter_finit(int* h) {
    static constexpr char sig[] = "void filter_finit(int*)";
    QEL_SIGNATURE_IS(sig);
    delete QEL_HANDLE(Filter_t, h, sig);
}

extern "C" void* KalmanFilterObs(int* h, lsttblSat_t* lst) {
    static constexpr char sig[] = "void* KalmanFilterObs(int*, lsttblSat_t*)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(Filter_t, h, sig)->KalmanObs(lst);
}

// Forwards to KalmanObs0, which takes the same list as KalmanObs; unlike KalmanFilterObs it hands
// no pointer back.
extern "C" void KalmanFilterObs0(int* h, lsttblSat_t* lst) {
    static constexpr char sig[] = "void KalmanFilterObs0(int*, lsttblSat_t*)";
    QEL_SIGNATURE_IS(sig);
    QEL_HANDLE(Filter_t, h, sig)->KalmanObs0(lst);
}

// The time comes before the point here, while staticFilter takes the point first.
extern "C" void* KalmanFilterCrdPnt0(int* h, unsigned int t, tblCrdPnt_t* pnt) {
    static constexpr char sig[] = "void* KalmanFilterCrdPnt0(int*, unsigned int, tblCrdPnt_t*)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(Filter_t, h, sig)->KalmanCrdPnt0(t, pnt);
}

extern "C" char initStatic(int* h, double* pos, unsigned int t, double* w, unsigned int nMax, unsigned int pdopMax,
                           unsigned char sys) {
    // The two adjacent literals on the next line and the ones around it form a single string, so a
    // line break inside the text must not add or drop a space.
    static constexpr char sig[] =
        "char initStatic(int*, double*, unsigned int, double*, unsigned int, unsigned int, unsigned char)";
    QEL_SIGNATURE_IS(sig);
    // The explicit cast fixes the C return type whatever InitStatic returns. Whether plain char is
    // signed depends on the platform, so callers should not rely on the sign of the result.
    return static_cast<char>(QEL_HANDLE(Filter_t, h, sig)->InitStatic(pos, t, w, nMax, pdopMax, sys));
}

extern "C" char staticFilter(int* h, tblCrdPnt_t* pnt, unsigned int t) {
    static constexpr char sig[] = "char staticFilter(int*, tblCrdPnt_t*, unsigned int)";
    QEL_SIGNATURE_IS(sig);
    return static_cast<char>(QEL_HANDLE(Filter_t, h, sig)->StaticFilter(pnt, t));
}

// ---------------------------------------------------------------- prognosis

extern "C" int* prgns_init(void) { return makeHandle<prgns_t>(); }

extern "C" void prgns_finit(int* h) {
    static constexpr char sig[] = "void prgns_finit(int*)";
    QEL_SIGNATURE_IS(sig);
    delete QEL_HANDLE(prgns_t, h, sig);
}

extern "C" void prgns_set(int* h, double* crd, unsigned int kind, unsigned int frame, unsigned int mask) {
    static constexpr char sig[] = "void prgns_set(int*, double*, unsigned int, unsigned int, unsigned int)";
    QEL_SIGNATURE_IS(sig);
    QEL_HANDLE(prgns_t, h, sig)->set(crd, kind, frame, mask);
}

extern "C" void prgns_clear(int* h) {
    static constexpr char sig[] = "void prgns_clear(int*)";
    QEL_SIGNATURE_IS(sig);
    QEL_HANDLE(prgns_t, h, sig)->clear();
}

extern "C" void* prgns_getAlmanGlo(int* h, void* lst) {
    static constexpr char sig[] = "void* prgns_getAlmanGlo(int*, void*)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(prgns_t, h, sig)->getAlmanGlo(static_cast<const lsttblSat_t*>(lst));
}

// The time parameters are passed on as mutable, so getAlmanGps may write to tp; prgns_get0 takes
// the same table as const.
extern "C" void* prgns_getAlmanGps(int* h, void* lst, void* tp) {
    static constexpr char sig[] = "void* prgns_getAlmanGps(int*, void*, void*)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(prgns_t, h, sig)->getAlmanGps(static_cast<const lsttblSat_t*>(lst),
                                                    static_cast<tblTimePrmGps_t*>(tp));
}

extern "C" void* prgns_getAlmanGps0(int* h, void* lst) {
    static constexpr char sig[] = "void* prgns_getAlmanGps0(int*, void*)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(prgns_t, h, sig)->getAlmanGps0(static_cast<const lsttblSat_t*>(lst));
}

extern "C" unsigned char prgns_getnumalmglo(int* h) {
    static constexpr char sig[] = "unsigned char prgns_getnumalmglo(int*)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(prgns_t, h, sig)->getNumAlmGlo();
}

extern "C" unsigned char prgns_getnumalmgps(int* h) {
    static constexpr char sig[] = "unsigned char prgns_getnumalmgps(int*)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(prgns_t, h, sig)->getNumAlmGps();
}

// C has no overloading, so the three overloads of prgns_t::get are exported under numbered names.
// The casts are needed to select the overload: a void* does not convert implicitly to a table
// pointer in C++.
extern "C" void* prgns_get0(int* h, void* glo, void* gps, void* tp, unsigned int tm) {
    static constexpr char sig[] = "void* prgns_get0(int*, void*, void*, void*, unsigned int)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(prgns_t, h, sig)->get(static_cast<const tblAlmGlo_t*>(glo), static_cast<const tblAlmGps_t*>(gps),
                                            static_cast<const tblTimePrmGps_t*>(tp), tm);
}

extern "C" void* prgns_get1(int* h, void* lst) {
    static constexpr char sig[] = "void* prgns_get1(int*, void*)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(prgns_t, h, sig)->get(static_cast<const lsttblSat_t*>(lst));
}

// Differs from prgns_get0 in taking the integers tm and leap in place of a time-parameter table
// and tm. The integer third argument is what selects this overload.
extern "C" void* prgns_get2(int* h, void* glo, void* gps, unsigned int tm, int leap) {
    static constexpr char sig[] = "void* prgns_get2(int*, void*, void*, unsigned int, int)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(prgns_t, h, sig)->get(static_cast<const tblAlmGlo_t*>(glo), static_cast<const tblAlmGps_t*>(gps),
                                            tm, leap);
}

// ---------------------------------------------------------------- time

extern "C" int tmQelToDate(unsigned int t, unsigned int* date) {
    // TmQel writes std::uint32_t while the C interface uses unsigned int. Converting element by
    // element avoids assuming that they are the same type, and the buffer keeps date untouched
    // until the result is known.
    std::uint32_t local[6];
    const int r = TmQel::tmQelToDate(t, local);
    // Only a result of 1 copies the six values. With any other result date keeps its old contents,
    // so the caller must look at the return value before reading it.
    if (r == 1)
        for (int i = 0; i < 6; ++i) date[i] = local[i];
    return r;
}

// Reads the time of a single record and does not compare it with the others. With numGlo 0 and
// numGps 7, for example, the result is that of gps[0]. The list and the obs pointer of the chosen
// record must not be null, as both are dereferenced.
extern "C" unsigned int getTmQel(lsttblSat_t* lst) {
    if (lst->numGlo != 0) return lst->glo[0].obs->tmQel;
    if (lst->numGps != 0) return lst->gps[0].obs->tmQel;
    // An empty list gives 0, which a caller cannot tell from a record whose tmQel is 0.
    return 0;
}

extern "C" int DateAlmGloToDate(unsigned int n4, int na, unsigned int* date) {
    // The buffer starts uninitialised and all three elements are copied out below, so
    // DateAlmGloToDate has to fill each of them.
    std::uint32_t local[3];
    TmQel::DateAlmGloToDate(n4, na, local);
    for (int i = 0; i < 3; ++i) date[i] = local[i];
    // This is the third date element and not a status as in tmQelToDate: if local holds 7, 8, 9,
    // date receives all three and the call returns 9.
    return static_cast<int>(local[2]);
}
