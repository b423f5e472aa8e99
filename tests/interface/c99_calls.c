/* A C99 host: includes the public header and calls every function it
 * declares, so that the header stays plain C and the library links from C. */
#include <string.h>

#include "qel.h"

/* Returns 1 when every check holds, while a null handle from any init call returns 0 at once.
   Since "ok = ok && ..." stops at the first failed operand, calls written inside those expressions
   are skipped after a failure, but plain statements still run. The list that the converter h hands
   back, empty here, is the input of the later blocks, each of which opens, uses and closes a
   handle of its own. */
int qel_c99_calls(void) {
    unsigned char frame[25];
    unsigned int date[6];
    unsigned int alm[3];
    int ok = 1;
    int *h = cnvx0c_init();
    lsttblSat_t *lst;
    tblGpsUtc_t *utc;
    if (h == NULL) return 0;

    memset(frame, 0, sizeof frame);
    /* sizeof gives 25, so both length bytes follow the array if it is resized, up to the 255 an
       unsigned char can hold; bytes not set here stay zero from the memset. */
    frame[0] = 0x0C;
    frame[1] = (unsigned char)sizeof frame;
    frame[3] = (unsigned char)sizeof frame;
    lst = (lsttblSat_t *)cnvx0c_upx0c(h, frame);
    utc = (tblGpsUtc_t *)cnvx0c_getTblGpsUtc(h);
    ok = ok && lst != NULL && lst->numGlo == 0 && lst->numGps == 0 && utc->actual == 0;
    ok = ok && getTmQel(lst) == 0;
    cnvx0c_clear(h);
    ok = ok && tmQelToDate(1u, date) == 1 && date[0] == 2000u && date[5] == 1u;
    /* Day 60 of a leap year is 29 February, since 31 + 29 = 60, which agrees with the expected 29
       and month 2. */
    ok = ok && DateAlmGloToDate(7u, 60, alm) == 29 && alm[1] == 2u;
    {
        int *cs = crdsat_init();
        double ref[3] = {3582104.9284, 532590.1229, 5232755.3090};
        lsttblCrdSat_t *crd;
        if (cs == NULL) return 0;
        crdsat_setPnt(cs, ref, 0u, 0u);
        crd = (lsttblCrdSat_t *)crdsat_get(cs, lst, 1u, 18);
        ok = ok && crd != NULL && crd->num == 0u;
        ok = ok && ((lsttblCrdSat_t *)crdsat_getGps(cs, lst, 1u, 18))->num == 0u;
        ok = ok && ((lsttblCrdSat_t *)crdsat_getGlo(cs, lst, 1u, 2, 3))->num == 0u;
        crdsat_clear(cs);
        crdsat_finit(cs);
    }
    {
        int *r = raim_init();
        tblCrdSat_t tbl[24];
        lsttblCrdSat_t crd;
        tblCrdPnt_t pnt;
        tblPrgSat_t prgTbl[30];
        lsttblPrgSat_t prg;
        if (r == NULL) return 0;
        memset(tbl, 0, sizeof tbl);
        memset(&pnt, 0, sizeof pnt);
        memset(prgTbl, 0, sizeof prgTbl);
        memset(&prg, 0, sizeof prg);
        /* crd gets no memset, so its fields are set one by one; with num 0 none of the 24 entries
           counts, and raimComb answers -128. */
        crd.length = (unsigned short)sizeof crd;
        crd.tbl = tbl;
        crd.num = 0u;
        crd.tmQel = 1u;
        /* Has to follow the memset of prg, which would wipe the length and the table pointer. */
        prg.length = (unsigned short)sizeof prg;
        prg.tbl = prgTbl;
        raimSat(r, lst, &prg, 3u, 10.0, 0.0, 10u);
        ok = ok && raimComb(r, &crd, &pnt, 10.0, 10) == -128;
        ok = ok && raimStats(r, &crd, &pnt) == 0.0;
        ok = ok && raimTau(r, &crd, &pnt) == 0.0;
        raim_finit(r);
    }
    {
        int *f = filter_init();
        lsttblKalmanObs_t *obs;
        tblCrdPnt_t pnt;
        double pos[3] = {3582104.9284, 532590.1229, 5232755.3090};
        double w[5] = {0.01, 0.01, 0.01, 0.01, 0.01};
        if (f == NULL) return 0;
        memset(&pnt, 0, sizeof pnt);
        obs = (lsttblKalmanObs_t *)KalmanFilterObs(f, lst);
        ok = ok && obs != NULL && obs->num == 0u;
        KalmanFilterObs0(f, lst);
        ok = ok && KalmanFilterCrdPnt0(f, 1u, &pnt) == NULL;
        ok = ok && initStatic(f, pos, 1u, w, 300u, 10u, 10) == 0;
        ok = ok && staticFilter(f, &pnt, 2u) == -2;
        filter_finit(f);
    }
    {
        int *g = prgns_init();
        double ref[3] = {55.75, 37.6, 180.0};
        tblTimePrmGps_t tp;
        lsttblPrgSat_t *prg;
        if (g == NULL) return 0;
        memset(&tp, 0, sizeof tp);
        prgns_set(g, ref, 1u, 0u, 10u);
        ok = ok && ((tblAlmGlo_t *)prgns_getAlmanGlo(g, lst))->actual == 0;
        ok = ok && ((tblAlmGps_t *)prgns_getAlmanGps(g, lst, &tp))->actual == 0;
        ok = ok && ((tblAlmGps_t *)prgns_getAlmanGps0(g, lst))->actual == 0;
        ok = ok && prgns_getnumalmglo(g) == 255 && prgns_getnumalmgps(g) == 255;
        /* Null tables give an empty list that still carries the requested time, 7. */
        prg = (lsttblPrgSat_t *)prgns_get2(g, NULL, NULL, 7u, 18);
        ok = ok && prg->num == 0u && prg->tmQel == 7u;
        ok = ok && ((lsttblPrgSat_t *)prgns_get0(g, NULL, NULL, &tp, 8u))->tmQel == 8u;
        ok = ok && ((lsttblPrgSat_t *)prgns_get1(g, lst))->num == 0u;
        prgns_clear(g);
        prgns_finit(g);
    }
    /* Closed last, because lst came from this handle and the blocks above read it. */
    cnvx0c_finit(h);
    return ok;
}
