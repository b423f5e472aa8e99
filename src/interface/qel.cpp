// The C face of the library: each export checks its handle, forwards to
// the object behind it and returns the result unchanged.  No C++ exception
// leaves this file.
#include <new>

#include "common/assert.hpp"
#include "interface/tmqel.hpp"
#include "qel.h"
#include "unpack/lstsat.hpp"

using qel::lstsat_t;
using qel::TmQel;

namespace {

// Creates a family object; a failed allocation gives a null handle.
template <class T>
int* makeHandle() noexcept {
    try {
        return reinterpret_cast<int*>(new T());
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

// ---------------------------------------------------------------- frame converter

extern "C" int* cnvx0c_init(void) { return makeHandle<lstsat_t>(); }

extern "C" void cnvx0c_finit(int* h) {
    static constexpr char sig[] = "void cnvx0c_finit(int*)";
    QEL_SIGNATURE_IS(sig);
    delete QEL_HANDLE(lstsat_t, h, sig);
}

extern "C" void* cnvx0c_upx0c(int* h, void* frame) {
    static constexpr char sig[] = "void* cnvx0c_upx0c(int*, void*)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(lstsat_t, h, sig)->upx0c(frame);
}

extern "C" void* cnvx0c_getTblGpsUtc(int* h) {
    static constexpr char sig[] = "void* cnvx0c_getTblGpsUtc(int*)";
    QEL_SIGNATURE_IS(sig);
    return QEL_HANDLE(lstsat_t, h, sig)->getTblGpsUtc();
}

extern "C" void cnvx0c_clear(int* h) {
    static constexpr char sig[] = "void cnvx0c_clear(int*)";
    QEL_SIGNATURE_IS(sig);
    QEL_HANDLE(lstsat_t, h, sig)->clear();
}

// ---------------------------------------------------------------- time

extern "C" int tmQelToDate(unsigned int t, unsigned int* date) {
    std::uint32_t local[6];
    const int r = TmQel::tmQelToDate(t, local);
    if (r == 1)
        for (int i = 0; i < 6; ++i) date[i] = local[i];
    return r;
}

extern "C" unsigned int getTmQel(lsttblSat_t* lst) {
    if (lst->numGlo != 0) return lst->glo[0].obs->tmQel;
    if (lst->numGps != 0) return lst->gps[0].obs->tmQel;
    return 0;
}

extern "C" int DateAlmGloToDate(unsigned int n4, int na, unsigned int* date) {
    std::uint32_t local[3];
    TmQel::DateAlmGloToDate(n4, na, local);
    for (int i = 0; i < 3; ++i) date[i] = local[i];
    return static_cast<int>(local[2]);
}
