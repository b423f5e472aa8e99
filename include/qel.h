/*
 * qel.h - the public interface of the qel GPS + GLONASS processing library.
 *
 * A host creates one handle per function family it uses, feeds receiver
 * frames of type 0x0C in the order the receiver produced them, and reads
 * plain tables back.  Every table pointer the library returns points into
 * memory owned by the object behind the handle: the host never frees it,
 * its address stays fixed for the life of the handle, and its contents are
 * rewritten by later calls on the same handle.  Everything is released by
 * the family's _finit function.
 *
 * Handles are opaque `int*` values.  Passing a null handle to a function
 * that takes one is a programming error: the function stops the process
 * through the C library's assertion-failure routine, naming the expression
 * "false", the source file, the line and the function's signature, in every
 * build (NDEBUG does not remove the check).  An _init function returns a
 * null handle when the memory for its object cannot be obtained.
 *
 * Calls are synchronous on the caller's thread; the library starts no
 * threads and takes no locks.  A handle, and every table it handed out,
 * belongs to one thread at a time; distinct handles share nothing.
 *
 * Units: metres, m/s, seconds, hertz; angles in degrees unless a field
 * says otherwise.  Time tags (`tmQel`) count seconds since 2000-01-01
 * 00:00:00 in the GLONASS time scale (UTC + 3 h); 0 means no time.
 *
 * Plain C99; usable from C++.
 */
#ifndef QEL_H
#define QEL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Symbols of the shared library: only the functions declared here. */
#if defined(__GNUC__) && !defined(QEL_STATIC)
#define QEL_API __attribute__((visibility("default")))
#else
#define QEL_API
#endif

/* Version of this header and of the library it comes with.  A host that
 * needs a later interface can test QEL_VERSION_MAJOR/MINOR at compile time.
 * The shared library's SONAME is libqel.so.<MAJOR>: within one major
 * version no exported function or public structure changes incompatibly. */
#define QEL_VERSION_MAJOR 0
#define QEL_VERSION_MINOR 1
#define QEL_VERSION_PATCH 0
#define QEL_VERSION "0.1.0"

/* ------------------------------------------------------------------------
 * Constants
 * ------------------------------------------------------------------------ */

/* System codes of tblHdr_t.sys and of the solution settings. */
#define QEL_SYS_GLO 0
#define QEL_SYS_GPS 1
#define QEL_SYS_BOTH 10

/* Signal index of every five-element per-signal array:
 * 0 "C1" standard accuracy L1, 1 "C2" standard accuracy L2,
 * 2 "B1" high accuracy L1, 3 "B2" high accuracy L2,
 * 4 third band (GLONASS L3), never filled by the unpacker. */
#define QEL_NUM_SIG 5

/* Satellite slots of one frame converter, both systems together. */
#define QEL_NUM_SLOTS 24

/* Status bits of tblHdr_t.badNavInfCt / badNavInfVt / badNavInfL3. */
#define QEL_NAV_ABSENT 0x10    /* no usable string or subframe of this kind in this frame */
#define QEL_NAV_WRONGNUM 0x40  /* GLONASS string number differs from the one expected */
#define QEL_NAV_UNHEALTHY 0x20 /* unhealthy (Bn > 3, GPS health, or a one-bit flag) */
#define QEL_NAV_FLAGBIT 0x04   /* set with 0x20 by a one-bit flag (ln, bit 46, L3 bit 40) */

/* ------------------------------------------------------------------------
 * Per-satellite records of a frame
 * ------------------------------------------------------------------------ */

/* Header of one satellite. */
typedef struct _tblHdr {
    unsigned short length;     /* size of the record, bytes */
    unsigned char num;         /* GLONASS slot number or GPS PRN */
    unsigned char lit;         /* GLONASS frequency channel; above 24 stands for lit - 32 */
    unsigned char sys;         /* 0 GLONASS, 1 GPS */
    unsigned char badNavInfCt; /* status of the standard-accuracy string / GPS subframe of this frame */
    unsigned char badNavInfVt; /* status of the GLONASS high-accuracy string; 0 for GPS */
    unsigned char badNavInfL3; /* status of the GLONASS L3 string; 0 for GPS */
    double azimuth;            /* receiver's azimuth field, unscaled */
    double elevation;          /* elevation reported by the receiver, degrees */
} tblHdr_t;

/* Observations of one satellite; element i belongs to signal index i. */
typedef struct _tblObs {
    unsigned short length;               /* size of the record, bytes */
    unsigned int tmQel;                  /* time tag of the frame */
    unsigned char actual[QEL_NUM_SIG];   /* 1 when the signal's observations came in this frame */
    double psvd[QEL_NUM_SIG];            /* pseudorange, m */
    double dop[QEL_NUM_SIG];             /* Doppler, Hz */
    double faze[QEL_NUM_SIG];            /* carrier phase, cycles */
    unsigned int ampl[QEL_NUM_SIG];      /* amplitude as reported (16-bit value) */
} tblObs_t;

/* Additional information of one satellite. */
typedef struct _tblAddInf {
    unsigned short length;              /* size of the record, bytes */
    unsigned char actual;               /* 1 after every frame that delivered the satellite */
    unsigned char keyExt;               /* third byte of the satellite key (sub-block 10 byte 1) */
    unsigned char extBit5;              /* bit 5 of sub-block 10 byte 3 */
    unsigned char extBit7;              /* bit 7 of sub-block 10 byte 3 */
    unsigned char onSig[QEL_NUM_SIG];   /* 1 when the signal's sub-block came in this frame */
    double angle[QEL_NUM_SIG];          /* per-signal angle field, degrees (unit 360/2048) */
    unsigned char state[QEL_NUM_SIG];   /* per-signal status byte, unscaled */
} tblAddInf_t;

/* Meteorological values of the frame; stored even when not actual. */
typedef struct _tblMeteo {
    unsigned char actual; /* 1 when the three values passed the range checks */
    double temp;          /* air temperature, degrees Celsius */
    double humid;         /* relative humidity, percent */
    double press;         /* air pressure, hPa */
} tblMeteo_t;

/* GPS-UTC difference reported by the receiver. */
typedef struct _tblGpsUtc {
    unsigned char actual;  /* 1 when the last 0x0C frame delivered at least one GPS satellite */
    unsigned int dtGpsUtc; /* GPS - UTC, whole seconds (frame header byte 14) */
} tblGpsUtc_t;

/* ------------------------------------------------------------------------
 * Decoded navigation tables
 * ------------------------------------------------------------------------ */

/* GPS ephemeris from subframes 1-3 (IS-GPS-200). */
typedef struct _tblOprGps {
    unsigned short length;   /* size of the table, bytes */
    unsigned char actual;    /* 1 once the table holds a decoded ephemeris */
    unsigned char sf1[30];   /* image of subframe 1 used for the decoding */
    unsigned char sf2[30];   /* image of subframe 2 */
    unsigned char sf3[30];   /* image of subframe 3 */
    unsigned char health;    /* SV health, 6 bits */
    unsigned short wn;       /* week number modulo 1024 */
    double af0;              /* clock bias, s */
    double af1;              /* clock drift, s/s */
    double af2;              /* clock drift rate, s/s^2 */
    unsigned int toc;        /* clock reference time, s of the GPS week */
    unsigned int toe;        /* ephemeris reference time, s of the GPS week */
    double sqrtA;            /* square root of the semi-major axis, m^1/2 */
    double cus;              /* sine correction to the argument of latitude, rad */
    double e;                /* eccentricity */
    double cuc;              /* cosine correction to the argument of latitude, rad */
    double m0;               /* mean anomaly at toe, rad */
    double dn;               /* mean motion difference, rad/s */
    double crs;              /* sine correction to the orbit radius, m */
    double idot;             /* rate of inclination, rad/s */
    double omegaDot;         /* rate of right ascension, rad/s */
    double omega;            /* argument of perigee, rad */
    double crc;              /* cosine correction to the orbit radius, m */
    double i0;               /* inclination at toe, rad */
    double cis;              /* sine correction to the inclination, rad */
    double omega0;           /* longitude of the ascending node at the weekly epoch, rad */
    double cic;              /* cosine correction to the inclination, rad */
    double ura;              /* user range accuracy, m */
    double tgd;              /* group delay differential, s */
    unsigned char iodc;      /* low 8 bits of IODC */
    unsigned char iode;      /* IODE */
} tblOprGps_t;

/* One PRN's almanac record of tblAlmGps_t. */
typedef struct _tblAlmGpsRec {
    unsigned short length;   /* size of the record, bytes */
    unsigned char onEmpty;   /* 1 = no almanac for this PRN, 0 = decoded */
    unsigned char healL;     /* 8-bit SV health of the almanac page */
    unsigned int toa;        /* reference time of this page, s of the week */
    unsigned char num;       /* PRN (record index + 1), set when the table is built */
    double af0;              /* clock bias, s */
    double af1;              /* clock drift, s/s */
    double m0;               /* mean anomaly at toa, rad */
    double omega;            /* argument of perigee, rad */
    double omega0;           /* longitude of the ascending node at the weekly epoch, rad */
    double sqrtA;            /* square root of the semi-major axis, m^1/2 */
    double omegaDot;         /* rate of right ascension, rad/s */
    double dI;               /* inclination offset from the reference inclination, rad */
    double e;                /* eccentricity */
} tblAlmGpsRec_t;

/* GPS almanac of PRN 1-32 from one superframe. */
typedef struct _tblAlmGps {
    unsigned short length;      /* size of the table, bytes */
    unsigned char actual;       /* 1 when the table holds a decoded almanac */
    unsigned int toa;           /* almanac reference time (subframe 5 page 25), s of the week */
    unsigned int wna;           /* almanac week number, extended from the 8-bit WNa */
    tblAlmGpsRec_t alm[32];     /* record i for PRN i + 1 */
    unsigned int tmResived;     /* time tag of the reception of subframe 5 page 25 */
} tblAlmGps_t;

/* GPS-UTC parameters (subframe 4 page 18). */
typedef struct _tblTimePrmGps {
    unsigned short length;   /* size of the table, bytes */
    unsigned char actual;    /* 1 when decoded */
    double a1;               /* A1, s/s */
    double a0;               /* A0, s */
    unsigned int tot;        /* UTC reference time, s of the week */
    unsigned int wnt;        /* UTC reference week WNt (8 bits as broadcast) */
    int dtLs;                /* current leap-second count, s */
    unsigned int wnLsf;      /* week of the future leap second (8 bits) */
    unsigned int dnLsf;      /* day number of the future leap second */
    int dtLsf;               /* leap-second count after that day, s */
} tblTimePrmGps_t;

/* Klobuchar ionosphere coefficients (subframe 4 page 18). */
typedef struct _tblIonGps {
    unsigned short length;   /* size of the table, bytes */
    unsigned char actual;    /* 1 when decoded */
    double alpha[4];         /* alpha0..3: s, s/semicircle, s/semicircle^2, s/semicircle^3 */
    double beta[4];          /* beta0..3: s, s/semicircle, s/semicircle^2, s/semicircle^3 */
} tblIonGps_t;

/* GLONASS ephemeris (element 0 standard accuracy, 1 high accuracy). */
typedef struct _tblOprGlo {
    unsigned short length;       /* size of the table, bytes */
    unsigned char actual;        /* 1 when the table holds a decoded ephemeris */
    unsigned char str[8][10];    /* images of the strings decoded */
    unsigned int tb;             /* ephemeris reference time tb, s of the day */
    unsigned int tk;             /* start of the frame holding string 1, s of the day */
    double vx, vy, vz;           /* velocity at tb, m/s, PZ-90 */
    double ax, ay, az;           /* lunisolar acceleration at tb, m/s^2, PZ-90 */
    double x, y, z;              /* position at tb, m, PZ-90 */
    double gamma;                /* relative carrier frequency deviation gamma_n(tb) */
    double tau;                  /* satellite clock offset tau_n(tb), s */
    double dTau;                 /* L2-L1 delay difference, s */
    double ura;                  /* accuracy from FT, m */
    unsigned short nt;           /* day number NT within the four-year interval */
    unsigned char m;             /* satellite type M (0 GLONASS, 1 GLONASS-M) */
} tblOprGlo_t;

/* GLONASS time parameters. */
typedef struct _tblTmPrmGlo {
    unsigned short length;   /* size of the table, bytes */
    unsigned char actual;    /* 1 when the table holds decoded parameters */
    unsigned int na;         /* calendar day number NA within the four-year interval */
    unsigned int n4;         /* four-year interval number N4 */
    double tauC;             /* GLONASS time correction to UTC(SU), s */
    double tauGps;           /* fractional GPS-GLONASS time difference, s (0 from high accuracy) */
    double b1;               /* UT1 - UTC at the start of day NA, s */
    double b2;               /* daily change of UT1 - UTC, s/day */
    unsigned char kp;        /* leap-second notice KP (2 bits) */
} tblTmPrmGlo_t;

/* One almanac position's record of tblAlmGlo_t. */
typedef struct _tblAlmGloRec {
    unsigned short length;   /* size of the record, bytes */
    unsigned char onErrData; /* 1 = a parameter was outside its range */
    unsigned char onEmpty;   /* 0 present, 1 frequency code 24, 2 all orbital parameters zero */
    unsigned char onSystem;  /* 1 = operable at the time of the almanac (Cn) */
    unsigned char num;       /* slot number nA (1-24) */
    unsigned char lit;       /* carrier frequency code HnA as broadcast (5 bits) */
    double lambda;           /* longitude of the first ascending node, semicircles */
    double lambdaT;          /* time of the first ascending node, s */
    double dI;               /* inclination correction, semicircles */
    double dT;               /* draconian period correction, s/orbit */
    double dTdot;            /* rate of the draconian period correction, s/orbit^2 */
    double e;                /* eccentricity */
    double omega;            /* argument of perigee, semicircles */
    double tau;              /* coarse clock correction, s */
} tblAlmGloRec_t;

/* GLONASS almanac (element 0 standard accuracy, 1 high accuracy). */
typedef struct _tblAlmGlo {
    unsigned short length;    /* size of the table, bytes */
    unsigned char actual;     /* 1 when the table holds a decoded almanac */
    unsigned int na;          /* day number NA of the almanac within the four-year interval */
    unsigned int n4;          /* four-year interval number N4 */
    tblAlmGloRec_t alm[24];   /* almanac positions 1-24 */
    unsigned int tmResived;   /* time tag of the last almanac string of the cycle */
} tblAlmGlo_t;

/* ------------------------------------------------------------------------
 * Table sets and the satellite list
 * ------------------------------------------------------------------------ */

/* Tables of one GLONASS satellite; element 0 from the standard-accuracy
 * message, 1 from the high-accuracy message, 2 kept empty. */
typedef struct _tblSatGlo {
    tblHdr_t *hdr;
    tblObs_t *obs;
    tblAddInf_t *addInf;
    tblOprGlo_t *oprGlo[3];
    tblTmPrmGlo_t *tmPrmGlo[3];
    tblAlmGlo_t *almGlo[3];
} tblSatGlo_t;

/* Tables of one GPS satellite. */
typedef struct _tblSatGps {
    tblHdr_t *hdr;
    tblObs_t *obs;
    tblAddInf_t *addInf;
    tblOprGps_t *oprGps;
    tblTimePrmGps_t *tmPrmGps;
    tblAlmGps_t *almGps;
    tblIonGps_t *ionGps;
} tblSatGps_t;

/* The satellites of one frame, in the order of their blocks, one entry per
 * satellite key (a key named in several blocks of a frame has the entry of
 * its first block).  numGlo + numGps never exceeds QEL_NUM_SLOTS. */
typedef struct _lsttblSat {
    tblSatGlo_t *glo;     /* 24 entries; 0 .. numGlo-1 valid */
    unsigned int numGlo;
    tblSatGps_t *gps;     /* 24 entries; 0 .. numGps-1 valid */
    unsigned int numGps;
    tblMeteo_t *meteo;    /* meteorological record of the frame */
} lsttblSat_t;

/* ------------------------------------------------------------------------
 * Satellite coordinates
 * ------------------------------------------------------------------------ */

/* One satellite's position at transmission, in the Earth-fixed frame of
 * the reception instant (PZ-90 for GLONASS, WGS-84 for GPS). */
typedef struct _tblCrdSat {
    unsigned char num;    /* satellite number, from the header */
    unsigned char lit;    /* frequency channel code, from the header */
    unsigned char sys;    /* 0 GLONASS, 1 GPS */
    double crd[3];        /* position X, Y, Z, m */
    double spd[3];        /* velocity, m/s, Earth-fixed */
    double acc[3];        /* GLONASS: lunisolar acceleration of the ephemeris, m/s^2; not written for GPS */
    double psvd;          /* corrected pseudorange, m */
    double dop;           /* Doppler of the first signal, Hz */
    unsigned char onExcl; /* 1 = leave out of solutions */
} tblCrdSat_t;

/* A coordinate list: entries 0 .. num-1 of tbl are filled. */
typedef struct _lsttblCrdSat {
    unsigned short length; /* size of this record, bytes */
    tblCrdSat_t *tbl;      /* 24 entries owned by the service */
    unsigned int num;      /* number of filled entries */
    unsigned int tmQel;    /* time tag of the last computation that filled an entry; 0 after clear */
} lsttblCrdSat_t;

/* ------------------------------------------------------------------------
 * Frame converter: cnvx0c_
 * ------------------------------------------------------------------------ */

/*
 * Creates a frame converter: 24 empty satellite slots, an empty satellite
 * list and a GPS-UTC record marked not valid.  All tables the converter
 * will ever hand out are allocated here.
 * Returns the handle, or null when memory could not be obtained.
 */
QEL_API int *cnvx0c_init(void);

/*
 * Destroys a frame converter with all its slots, tables and navigation
 * stores.  The handle and every table obtained from it are invalid
 * afterwards.  Null handle: assertion failure.
 */
QEL_API void cnvx0c_finit(int *h);

/*
 * Unpacks one receiver frame.
 *   h      frame-converter handle (null: assertion failure)
 *   frame  in/out: the frame's first byte; bytes 1-2 give its total length.
 *          The buffer must be writable and is modified: a GLONASS string
 *          with a single-bit error (GLONASS ICD Hamming code) is corrected
 *          in place, and the frame bytes carry the corrected bit afterwards.
 *          A read-only buffer (a file mapped read-only, a string literal)
 *          is therefore not allowed, and one buffer must not be handed to
 *          several handles used at the same time: give each its own copy
 *          of the frame (examples/host.c does).
 * Returns the handle's satellite list (never null), valid until the next
 * cnvx0c_upx0c, cnvx0c_clear or cnvx0c_finit on the handle.
 *
 * A frame whose type (low four bits of byte 0) is not 12 leaves the list
 * exactly as the previous call left it.  Bit 7 of byte 0 set, a receiver
 * time of 0, a block count of 0 or no room for a block yield an empty list.
 *
 * Bounds: the library reads no byte at or beyond the length given in bytes
 * 1-2 (a frame whose declared length is below 3 is read for its first
 * three bytes only).  A frame shorter than its fixed 25-byte header, or
 * whose first-block offset lies beyond its length, yields an empty list
 * and leaves the slots as they were.  Once a satellite block, a sub-block
 * or a sub-block's length byte would reach beyond the frame, or a
 * sub-block's length byte is 0, the walk over the blocks ends there: the
 * blocks before it stay in the list, and satellites not received in this
 * frame lose their slots as usual.  A block whose satellite key already
 * has an entry in this frame is passed over (the first block's data
 * stand), so that each of the 24 slots gives at most one entry and
 * numGlo + numGps never exceeds 24.
 */
QEL_API void *cnvx0c_upx0c(int *h, void *frame);

/*
 * Returns the handle's GPS-UTC record (tblGpsUtc_t), rewritten by every
 * frame of type 0x0C; its address is fixed for the life of the handle.
 * Null handle: assertion failure.
 */
QEL_API void *cnvx0c_getTblGpsUtc(int *h);

/*
 * Forgets all satellites: every slot empty, both list counts 0, GPS-UTC
 * record not valid.  The meteorological record keeps its contents.
 * Null handle: assertion failure.
 */
QEL_API void cnvx0c_clear(int *h);

/* ------------------------------------------------------------------------
 * Satellite coordinates: crdsat_
 * ------------------------------------------------------------------------ */

/*
 * Creates a satellite coordinate service: five coordinate lists of 24
 * entries (one per signal index) and no reference point.
 * Returns the handle, or null when memory could not be obtained.
 */
QEL_API int *crdsat_init(void);

/* Destroys the service and its lists.  Null handle: assertion failure. */
QEL_API void crdsat_finit(int *h);

/*
 * Positions, velocities and corrected pseudoranges of the usable satellites
 * of a frame: GLONASS first (standard-accuracy ephemeris, L1/L2), then GPS (L1).
 *   lst   in: the satellite list returned by cnvx0c_upx0c; a null list, or
 *         a null glo or gps array, contributes no satellite, and numGlo and
 *         numGps above 24 are read as 24
 *   t     time tag of the measurements (tmQel)
 *   leap  GPS - UTC, whole seconds
 * Returns list 0 (lsttblCrdSat_t), valid until the next call that fills it,
 * crdsat_clear or crdsat_finit.  Without a reference point (crdsat_setPnt)
 * no tropospheric or ionospheric correction is made.
 *
 * Ephemeris age: an ephemeris whose reference time lies farther from the
 * measurement time than 2 hours (GLONASS: |t - tb| within the day, four
 * times the 30-minute update) or 4 hours (GPS: |t - toe| within the week,
 * the standard 4-hour fit interval) is not used: the satellite is not
 * counted.  Plausibility: a GPS orbit radius outside 1e7 .. 3e7 m or a speed
 * above 7000 m/s is not counted either; a GLONASS radius outside
 * 1.5e7 .. 3e7 m or speed outside 1000 .. 7000 m/s is counted with onExcl 1.
 * An entry whose corrected pseudorange is not finite (delays from a
 * meteorological record or ionosphere coefficients the models cannot take)
 * is counted with onExcl 1.
 *
 * A GPS satellite whose own ionosphere table (ionGps) is not actual is
 * corrected with the table of the first GPS satellite of the list whose
 * table is actual (the Klobuchar coefficients are the same in every
 * satellite's message); with none, GPS ranges go without the ionospheric
 * correction.
 */
QEL_API void *crdsat_get(int *h, void *lst, unsigned int t, int leap);

/* Empties the five lists (num and tmQel 0); the reference point stays. */
QEL_API void crdsat_clear(int *h);

/*
 * GLONASS satellites only, on signal index k (0-4) with the second signal
 * s2 for the ionosphere-free pair; returns list k.  A k outside 0-4 returns
 * an empty list of its own (num 0) and touches no other list; an s2 outside
 * 0-4 gives list k with num 0.  The list guards, ephemeris age and
 * plausibility rules of crdsat_get apply.
 */
QEL_API void *crdsat_getGlo(int *h, void *lst, unsigned int t, int k, int s2);

/* GPS satellites only, into list 0 (see crdsat_get). */
QEL_API void *crdsat_getGps(int *h, void *lst, unsigned int t, int leap);

/*
 * Sets the reference point of the corrections.
 *   point  3 values: X, Y, Z in m (kind 0) or latitude, longitude in
 *          degrees and height in m (kind 1)
 *   frame  0 WGS-84, 1 PZ-90
 * Any other kind or frame leaves the service without a reference point; so
 * does a point that is not finite or lies more than 100 km above or below
 * the WGS-84 ellipsoid (such as (0, 0, 0), the Earth's centre): the ranges
 * then go without corrections.
 */
QEL_API void crdsat_setPnt(int *h, double *point, unsigned int kind, unsigned int frame);

/* ------------------------------------------------------------------------
 * Navigation solution
 * ------------------------------------------------------------------------ */

/* A position and clock solution from one coordinate list. */
typedef struct _tblCrdPnt {
    unsigned short length;       /* size of this record, bytes */
    unsigned char actual;        /* 1 = holds a solution of the last call */
    unsigned char sys;           /* satellites used: 0 GLONASS, 1 GPS, 10 both */
    unsigned char numGlo;        /* number of GLONASS satellites used */
    unsigned char satGlo[24];    /* their numbers (num of the coordinate entries), in list order */
    unsigned char numGps;        /* number of GPS satellites used */
    unsigned char satGps[24];    /* their numbers, in list order */
    double crd[3];               /* receiver X, Y, Z, m: WGS-84 for the GPS setting, PZ-90 otherwise */
    double dt;                   /* receiver clock offset, s, against the clocks of the satellites used
                                    (GLONASS time when GLONASS satellites take part, else GPS time) */
    unsigned short pdop;         /* position dilution of precision x 10, truncated */
    double dtGps;                /* combined solution: additional clock offset of the GPS ranges, s */
} tblCrdPnt_t;

/* The receiver velocity belonging to the last successful position. */
typedef struct _tblSpdPnt {
    unsigned short length;       /* size of this record, bytes */
    unsigned char actual;        /* 1 = holds a velocity solution */
    unsigned char sys;           /* sys of the position solution it belongs to: 0, 1 or 10 */
    double spd[3];               /* receiver velocity, m/s, Earth-fixed frame of the position */
    double drift;                /* receiver clock drift, s/s */
    double driftMean;            /* mean of the range-rate observations / c, s/s */
} tblSpdPnt_t;

/*
 * Creates a navigation solver.  Its setting computes nothing until
 * crdpnt_set chooses one; its tables start empty (actual 0).  Returns the
 * handle, or a null handle when memory is exhausted.
 */
QEL_API int *crdpnt_init(void);

/* Destroys the solver and its tables.  Null handle: assertion failure. */
QEL_API void crdpnt_finit(int *h);

/*
 * Chooses the satellites the solutions use: 0 GLONASS, 1 GPS, 10 both (with
 * the GPS clock offset as a fifth unknown).  Any other value makes
 * crdpnt_get compute nothing.  Null handle: assertion failure.
 */
QEL_API void crdpnt_set(int *h, int mode);

/*
 * Position, clock offset and PDOP of the receiver from a coordinate list,
 * and after a position the velocity (crdpnt_getSpd).
 *   lst  in: a coordinate list (lsttblCrdSat_t) from crdsat_get; entries
 *        with onExcl set, and entries whose position or pseudorange is not
 *        finite, are left out; the list is not changed
 * Returns the solution table (tblCrdPnt_t), always: actual 1 with a
 * solution, else 0 and the fields not reached keep their earlier values.
 * Needs 4 satellites of one system, or 5 with both systems in setting 10
 * (at least one of each; with one system only, setting 10 solves for it
 * alone).  Positions are WGS-84 in setting 1, PZ-90 otherwise.  The
 * iteration starts from the handle's last solution near the Earth's surface
 * (from the Earth's centre for the first one, after crdpnt_clear, and when
 * that start does not converge): the start moves the result by less than the
 * convergence threshold, 0.1 mm.  A null list
 * gives actual 0.  The table is valid until the next crdpnt_get,
 * crdpnt_getTau, crdpnt_clear or crdpnt_finit.  Null handle: assertion
 * failure.
 */
QEL_API void *crdpnt_get(int *h, void *lst);

/*
 * Empties the solution table (actual, sys, the satellite lists, crd, dt and
 * pdop to 0); dtGps, the setting and the velocity table stay, and the next
 * solution starts from the Earth's centre.  A null handle does nothing.
 */
QEL_API void crdpnt_clear(int *h);

/*
 * The velocity table (tblSpdPnt_t) of the last successful position: it is
 * refreshed only when crdpnt_get finds a position, so check its actual and
 * sys.  Entries whose Doppler or velocity is not finite take no part in the
 * velocity solve, and a table marked actual holds finite values only.
 * Valid until crdpnt_finit.  Null handle: assertion failure.
 */
QEL_API void *crdpnt_getSpd(int *h);

/*
 * GLONASS position from three or more satellites for a receiver clock
 * offset known from elsewhere (setting 0 only; any other setting gives
 * actual 0).
 *   lst  in: a coordinate list from crdsat_get; GPS entries are ignored
 *   tau  receiver clock offset, s
 * Returns the solution table as crdpnt_get does; dt and dtGps are not
 * written, and no velocity is computed.  Null handle: assertion failure.
 */
QEL_API void *crdpnt_getTau(int *h, void *lst, double tau);

/* ------------------------------------------------------------------------
 * Visibility prognosis list
 * ------------------------------------------------------------------------ */

/* One satellite predicted above the observer's horizon from an almanac. */
typedef struct _tblPrgSat {
    unsigned char num;      /* GLONASS slot number or GPS PRN */
    unsigned char lit;      /* GLONASS: the almanac's frequency channel code; GPS: the PRN again */
    unsigned char sys;      /* 0 GLONASS, 1 GPS */
    double delay;           /* geometric signal travel time to the observer, s */
    double dop;             /* predicted Doppler shift at L1, Hz */
    double az;              /* azimuth, degrees, 0-360 clockwise from north */
    double um;              /* elevation above the observer's horizon, degrees */
    unsigned char onSystem; /* GLONASS: the almanac record's onSystem flag; GPS: 1 */
    double crd[3];          /* satellite X, Y, Z, m: PZ-90 for GLONASS, WGS-84 for GPS */
    double spd[3];          /* satellite velocity, m/s, same frame */
} tblPrgSat_t;

/* A prognosis list: entries 0 .. num-1 of tbl are filled (at most 30). */
typedef struct _lsttblPrgSat {
    unsigned short length; /* size of this record, bytes */
    tblPrgSat_t *tbl;      /* 30 entries */
    unsigned int num;      /* number of filled entries */
    unsigned int tmQel;    /* time tag of the prognosis; 0 when none was made */
    double crd[3];         /* observer coordinates as last set (X, Y, Z in m, or B, L in degrees and H in m) */
    unsigned char kind;    /* kind of crd as last set: 0 Cartesian, 1 geodetic */
    unsigned char frame;   /* frame of crd as last set: 0 WGS-84, 1 PZ-90 */
    unsigned char mask;    /* elevation mask as last set, degrees */
} lsttblPrgSat_t;

/* ------------------------------------------------------------------------
 * Integrity monitoring: raim
 *
 * Which coordinate entries a check looks at: those of the systems of the
 * solution (GLONASS entries for a GLONASS solution, GPS entries for a GPS
 * solution, both for a combined one) whose onExcl is 0.  Any non-zero
 * onExcl means excluded, as it does for crdpnt_get.  Entries of a system the
 * solution does not use are never judged, excluded or re-included.
 *
 * Residual of an entry against a solution: the distance from the solution's
 * position to the satellite plus c x dt, less the corrected pseudorange (m).
 * In a combined solution (setting 10) a GPS satellite's position is taken
 * into PZ-90 and c x dtGps is added, exactly as the two-system solve models
 * its range, so that GPS and GLONASS residuals are alike.
 *
 * A list's num above 24 is read as 24; a null list or table, or a list
 * without entries, is a list with no entries.
 * ------------------------------------------------------------------------ */

/*
 * Creates an integrity monitor: 24 GLONASS and 32 GPS statistics windows,
 * all empty, and a navigation solver of its own, so that the host's solver
 * is never disturbed.  Returns the handle, or null when memory could not be
 * obtained.
 */
QEL_API int *raim_init(void);

/* Destroys the monitor and its solver.  Null handle: assertion failure. */
QEL_API void raim_finit(int *h);

/*
 * Screens the observations of one frame in place, before crdsat_get:
 * withdraws (all five observation actual flags to 0) the satellites below
 * an elevation mask and those tracked for too few consecutive epochs, then
 * shifts the remaining pseudoranges by a time offset.
 *   lst        in/out: the satellite list returned by cnvx0c_upx0c (lsttblSat_t)
 *   prg        in: a prognosis list (lsttblPrgSat_t), or null
 *   minEpochs  a satellite is withdrawn during its first minEpochs epochs of
 *              consecutive presence and kept from the next one on; one
 *              missing epoch starts the count again (GLONASS slots 1-24,
 *              GPS PRNs 1-32; other numbers are never counted or withdrawn).
 *              0 withdraws nothing.
 *   mask       elevation mask, degrees: without prg a satellite is kept when
 *              its header's elevation is at least mask; with prg when prg
 *              holds an entry of its number and system with um at least
 *              mask (an empty prg withdraws every satellite of the system)
 *   dt         time offset, s: each signal still present has
 *              psvd -= dt c (1 + dop / f), f its carrier; |dt| below 1e-11
 *              or not finite shifts nothing, and a shift that would not be
 *              finite leaves that pseudorange as it was.  The carriers are
 *              the screening's own: signals 0 and 1 on L1, 2 and 3 on L2,
 *              4 on L3 (GPS L5), GLONASS channels from the header's lit.
 *   sys        0 GLONASS, 1 GPS, 10 both (GLONASS first); any other value
 *              changes nothing, the tracking counters included
 * The tracking counters live in the handle; screening one system leaves
 * the other's counters alone.  Null handle: assertion failure.
 */
QEL_API void raimSat(int *h, void *lst, void *prg, unsigned int minEpochs, double mask, double dt,
                     unsigned int sys);

/*
 * Fault detection and exclusion for one epoch, after crdpnt_get.
 *   lst     in/out: the coordinate list (lsttblCrdSat_t) the solution was
 *           computed from; exclusions are written into its onExcl flags
 *   pnt     in/out: the host's solution of the same list (tblCrdPnt_t); its
 *           pdop enters the comparison of step 4; on return it holds the
 *           accepted solution, or its actual is 0
 *   spdMax  speed limit, m/s: a solution whose receiver speed is not below
 *           it is not accepted
 *   sys     0 GLONASS, 1 GPS, 10 both: the monitor's own solver setting
 * Steps: (1) fewer than 6 entries in the list (excluded ones counted):
 * -128, nothing changed, pnt's actual included.  (2) The monitor solves the
 * list itself and sets pnt's actual to 0.  (3) With a valid solution, the
 * residual gate: while residuals of 50 m or more remain, the entry whose
 * residual is the largest in proportion to its redundancy (for one faulty
 * range, the faulty entry) is excluded for good and the list solved again
 * without it; fewer than 6 entries left: -128.  The standard deviation
 * (divisor n) of the residuals then below 18 m with the speed below
 * spdMax: pnt receives the solution, result 0.  (4) Otherwise, or when the
 * monitor's solution is not valid (its deviation taken as 1e6 m), each
 * entry is left out in turn; the subset solution with the smallest
 * deviation among those valid and below the speed limit is accepted only
 * when its pdop x deviation is below that of pnt as passed in: pnt
 * receives it, the left-out entry's onExcl is 1, result 0.  Otherwise -32,
 * pnt's actual 0, the entries tried restored.
 * Note: a deviation of exactly 18 m, a speed exactly equal to spdMax, or a
 * deviation or speed that is not a number end the check with result 0 and
 * pnt's actual 0 (nothing else of pnt changed): test actual, not only the
 * result.  A velocity the solver could not compute counts as a speed that
 * is not a number.  At most 48 solver runs; nothing is allocated.
 * Results: 0 accepted (see the note), -32 no acceptable subset, -128 too
 * few satellites.  Null handle: assertion failure.
 */
QEL_API int raimComb(int *h, lsttblCrdSat_t *lst, tblCrdPnt_t *pnt, double spdMax, int sys);

/*
 * Watches each satellite's residual over the last 30 epochs (one epoch per
 * second: the window slot is tmQel of lst modulo 30) and excludes the
 * satellites whose window shows |mean| above 50 m or, failing that, a
 * standard deviation (divisor 30) above 18 m.
 *   lst  in/out: coordinate list of the epoch; exclusions go to onExcl
 *   pnt  in: the epoch's solution of that list
 * Each satellite number takes the residual of its first entry in list
 * order (a GLONASS slot number and a GPS PRN that are equal share the
 * number: the first entry takes it and the other system's window records no
 * data that epoch).  A window's statistics are computed when all 30 tags of
 * the span ending at the list's time tag are present, for GPS PRNs 1-32
 * (GPS num 0 stands for 32) as for GLONASS slots 1-24.  Once computed they
 * are kept and go on judging the satellite, even after a gap, until the
 * window is complete again; they are never forgotten while the handle
 * lives.  A second call with the same time tag stores nothing new.  A
 * solution whose actual is not 1, or whose crd, dt or dtGps is not a
 * number, changes nothing.  A residual that is not
 * finite is recorded as no data.  Returns 0.0 always.
 * Null handle: assertion failure.
 */
QEL_API double raimStats(int *h, lsttblCrdSat_t *lst, tblCrdPnt_t *pnt);

/*
 * Checks a solution's clock offset against the pseudoranges (for instance
 * one from crdpnt_getTau), without solving for position.
 *   lst  in/out: coordinate list; exclusions and re-inclusions go to onExcl
 *   pnt  in/out: solution; dt, numGlo, satGlo, numGps, satGps rewritten on
 *        success, actual set to 0 on failure
 * Residual here: psvd less the distance less c x dt.  Steps: fewer than 6
 * entries in the list: 0.0, nothing changed.  A pnt whose actual is not 1:
 * 0.0, nothing changed; one marked 1 whose crd, dt or dtGps is not a
 * number: 0.0, actual 0.  Every entry with a residual above 1000 m (or not
 * finite) is excluded; fewer than 3 left: 0.0, actual 0.  Then in passes:
 * the included entries give a mean and a spread (divisor n); excluded
 * entries within 1000 m of the mean are re-included; with a spread above
 * 18 m the entry whose omission leaves the smallest spread (the first of
 * equal ones) is excluded for the rest of the call and the next pass runs.
 * At most one pass per entry; fewer than 3 entries, no included entry, or a
 * spread still above 18 m after the last pass: 0.0, actual 0.  Success:
 * the entries left are listed in satGlo / satGps in list order (entries
 * beyond the new counts keep older numbers) and dt grows by
 * 0.001 x mean residual / c (a damped step: the factor is 0.001); returns
 * 1.0 and actual stays as it was.
 * Null handle: assertion failure.
 */
QEL_API double raimTau(int *h, lsttblCrdSat_t *lst, tblCrdPnt_t *pnt);

/* ------------------------------------------------------------------------
 * Filtering: filter_, KalmanFilter*, initStatic, staticFilter
 * ------------------------------------------------------------------------ */

/* State of one two-state (value and rate) Kalman filter: a quantity observed
 * once per epoch, tracked under a constant-rate model with a gate of three
 * times the measurement noise.  Units are those of the quantity filtered. */
typedef struct _tblKalman2 {
    unsigned short length; /* size of this record, bytes */
    unsigned char actual;  /* 1 once started, 0 after a reset */
    unsigned int tmLast;   /* time tag of the last measurement processed */
    unsigned int tmInit;   /* time tag of the start */
    double x;              /* filtered value */
    double v;              /* its rate, per second */
    double k1;             /* gain of the last estimation, value */
    double k2;             /* gain of the last estimation, rate */
    double p11;            /* covariance, row by row */
    double p12;
    double p21;
    double p22;
    short err;             /* count of rejected measurements, 0 .. 255 (one accepted takes one off) */
} tblKalman2_t;

/* One GLONASS satellite's observation smoother: the filters of the
 * pseudorange (m), Doppler (Hz) and carrier phase (cycles) of each signal
 * index (element i belongs to signal index i). */
typedef struct _tblKalmanObs {
    unsigned short length; /* size of this record, bytes */
    unsigned char actual;  /* 1 while the smoother follows a satellite */
    unsigned char sys;     /* sys of the satellite's header; 255 when free */
    unsigned char num;     /* num of the satellite's header; 255 when free */
    unsigned int tmQel;    /* time tag of the last observations taken in */
    tblKalman2_t psvd[QEL_NUM_SIG];
    tblKalman2_t dop[QEL_NUM_SIG];
    tblKalman2_t faze[QEL_NUM_SIG];
} tblKalmanObs_t;

/* The smoothers that follow a satellite, as copies: entries 0 .. num-1. */
typedef struct _lsttblKalmanObs {
    unsigned short length; /* always 0 */
    tblKalmanObs_t *tbl;   /* 24 entries */
    unsigned int num;      /* number of filled entries */
} lsttblKalmanObs_t;

/* The position and clock filter: copies of its filters' states. */
typedef struct _tblKalmanPnt {
    unsigned short length;  /* size of this record, bytes */
    tblKalman2_t flt[5];    /* X, Y, Z (m) and clock offset dt (s); the fifth stays zero */
    double sgmCrd;          /* measurement noise of the coordinates, m (10) */
    double sgmCrdQ;         /* process noise of the coordinates (0) */
    double sgmDt;           /* measurement noise of the clock offset, s (30 m / c) */
    double sgmDtQ;          /* process noise of the clock offset (0) */
} tblKalmanPnt_t;

/*
 * Creates a filter aggregate: 24 free observation smoothers, the position
 * and clock filter (not started), and a static averager that is not
 * active.  Returns the handle, or null when memory could not be obtained.
 */
QEL_API int *filter_init(void);

/* Destroys the aggregate.  Null handle: assertion failure. */
QEL_API void filter_finit(int *h);

/*
 * Smooths the GLONASS observations of a frame and returns copies of the
 * smoothers' states (lsttblKalmanObs_t, valid until the next call on the
 * handle or filter_finit); the list is not changed.
 *   lst  in: the satellite list returned by cnvx0c_upx0c
 * Each GLONASS satellite (sys and num of its header) is followed by one
 * smoother: the first that follows it, else the first free one (none free:
 * not smoothed).  A smoother whose satellite is not in the list is freed.
 * Per signal present (observation actual 1) the pseudorange filter has R
 * 2500 m^2, the phase filter 100 cycles^2, the Doppler filter R 0: a gate of
 * zero width that holds the Doppler at its prediction, so a changing
 * Doppler is rejected and its filter restarts from the measurement every
 * fourth epoch, as every filter does once its count of rejections (each
 * accepted measurement takes one off) exceeds three.  The filters have no
 * process noise: each is a straight line through the samples since its
 * start, so a range that curves (a satellite's range acceleration) drifts
 * away from it until the 150 m gate rejects it and the filter restarts (on
 * real data the smoothed range is up to 170 m from the measured one, and
 * GLONASS positions from smoothed ranges are tens of metres worse).  A
 * signal whose filters are not running (it came after the satellite's
 * first epoch) starts them from its values; a time tag before a filter's
 * last one restarts it from the measurement.  GPS entries are ignored.
 * Values that are not finite are never taken in.
 * Null handle: assertion failure.
 */
QEL_API void *KalmanFilterObs(int *h, lsttblSat_t *lst);

/*
 * The same smoothing, written back into the list: every filter running for
 * a satellite whose observations are of the smoother's time tag overwrites
 * the entry's psvd, dop and faze of its signal, also for a signal absent in
 * this frame (its observation actual flag stays 0: the values are the
 * filter's last ones).  A satellite's epoch is taken in by its smoother only
 * when its additional information is actual with signal 0 present; an
 * epoch without signal 0 starts a fresh smoother, and the old one is freed
 * (a satellite never has two).
 * The first epoch of a satellite is written back unchanged.
 * Null handle: assertion failure.
 */
QEL_API void KalmanFilterObs0(int *h, lsttblSat_t *lst);

/*
 * Filters a solution's position (X, Y, Z, R 100 m^2) and clock offset (R
 * (30 m / c)^2, 1.0e-14 s^2), in place.
 *   t    time tag of the solution
 *   pnt  in/out: the solution; crd and dt are replaced by the filtered values
 * Returns the filter table (tblKalmanPnt_t, valid until filter_finit), or
 * null when the solution is not used: actual 0, pdop above 100 (PDOP above
 * 10), or a position or clock offset that is not finite; pnt is then
 * untouched.  Measurements beyond 30 m (3e-7 s) of the prediction are
 * rejected and the prediction is written; once a filter's count of
 * rejections (each accepted solution takes one off) exceeds three it
 * restarts from the solution (a receiver that moved, a gap, a restart), as
 * it does on a time tag before its last one.  The solution's sys is not looked at: a change of
 * setting (and of frame) goes through the same filters.
 * Null handle: assertion failure.
 */
QEL_API void *KalmanFilterCrdPnt0(int *h, unsigned int t, tblCrdPnt_t *pnt);

/*
 * Starts the static averager of a receiver that stands still.
 *   pos      start position X, Y, Z, m, in the frame of the solutions to come
 *   t        time tag of the start
 *   w        final weights of X, Y, Z, dt and dtGps (the fifth read only for
 *            sys 10), each above 1e-9 and at most 1
 *   nMax     epochs over which the weights fall from 1 to w, 1 .. 999999999
 *   pdopMax  largest PDOP accepted, 0 .. 99
 *   sys      the setting of the solutions to average: 0, 1 or 10
 * Returns 0, or the first check that failed: -1 .. -5 the weights in
 * order, -6 nMax, -7 pdopMax, -8 sys, -9 a start position that is not
 * finite.  The values that passed are stored; the averager is active only
 * on 0.  Null handle: assertion failure.
 */
QEL_API char initStatic(int *h, double *pos, unsigned int t, double *w, unsigned int nMax, unsigned int pdopMax,
                        unsigned char sys);

/*
 * Averages one solution into the static position, in place.
 *   pnt  in/out: the solution; on 0 its crd, dt (and dtGps for sys 10) are
 *        replaced by the averaged values
 *   t    time tag of the solution
 * Returns 0, or: -1 averager not active, -2 solution not valid (actual not
 * 1, a position or clock value that is not finite, or values so large that
 * the average would overflow), -3 its sys differs,
 * -4 t not after the start, -5 t not after the last epoch, -6 more than
 * 10 s since the last epoch (the averaging starts again: the next epoch
 * weighs 1), -7 PDOP above pdopMax (the epoch counts as the last), -8 a
 * position more than 1000 m from the average before nMax epochs: the
 * average moves halfway to it, the solution is not changed.  The weight of
 * epoch m after the start is 1 - (1 - w) m / nMax, then w from nMax on.
 * Null handle: assertion failure.
 */
QEL_API char staticFilter(int *h, tblCrdPnt_t *pnt, unsigned int t);

/* ------------------------------------------------------------------------
 * Visibility prognosis: prgns_
 *
 * Which satellites stand at or above an observer's elevation mask at an
 * instant, predicted from almanacs alone (so before any ephemeris is in):
 * GPS by the almanac orbit of IS-GPS-200 (Keplerian elements and the rate
 * of right ascension; the velocity is that of the ellipse, without the
 * node's own rate), GLONASS by the almanac motion of the GLONASS ICD (the
 * J20 secular drift and first-order periodic terms).  Positions are at the
 * instant itself, Earth-fixed (PZ-90 for GLONASS, WGS-84 for GPS), with no
 * clock, light-time or datum correction; the observer is taken in the frame
 * it was given.  The elevation is above the observer's geocentric horizon
 * (as crdsat_ computes it), the azimuth from its geodetic latitude.  The
 * list holds at most 30 satellites, GLONASS first: later ones are left out.
 * An entry whose values would not be numbers (an almanac record that makes
 * no orbit) is not listed, nor a GLONASS record without a slot number (one
 * no almanac string filled).  Predictions reach 90 days either side of the
 * almanac time.
 * ------------------------------------------------------------------------ */

/*
 * Creates a prognosis object: no observer (every prognosis is empty until
 * prgns_set), no almanac held.  Returns the handle, or null when memory
 * could not be obtained.
 */
QEL_API int *prgns_init(void);

/* Destroys the object and its tables.  Null handle: assertion failure. */
QEL_API void prgns_finit(int *h);

/*
 * Sets the observer.
 *   crd    X, Y, Z in m (kind other than 1), or latitude, longitude in
 *          degrees and height in m (kind 1)
 *   frame  0 WGS-84, 1 PZ-90: the ellipsoid of a geodetic point and of the
 *          azimuth.  Any other code is no setting: nothing changes (an
 *          observer set before stays).
 *   mask   elevation mask, whole degrees
 * The list header keeps crd as given, and kind, frame and mask as one byte
 * each.
 * Null handle: assertion failure.
 */
QEL_API void prgns_set(int *h, double *crd, unsigned int kind, unsigned int frame, unsigned int mask);

/* Forgets both held almanacs and empties the list; the observer stays.
 * Null handle: assertion failure. */
QEL_API void prgns_clear(int *h);

/*
 * Collects the newest GLONASS almanac (of the standard-accuracy message)
 * from a satellite list and returns the held copy (tblAlmGlo_t, valid while
 * its actual is 1; address fixed for the life of the handle).
 *   lst  in: the list returned by cnvx0c_upx0c (lsttblSat_t)
 * Newest: the largest n4, then the largest na.  Among the satellites that
 * carry it, the one whose signal-0 Doppler is the largest (above -10000 Hz)
 * gives it, but the satellite the held copy came from stays the source while
 * its almanac is as new.  A list without GLONASS satellites, or none with a
 * usable almanac, leaves the copy not valid (unlike the GPS copy).
 * Null handle: assertion failure.
 */
QEL_API void *prgns_getAlmanGlo(int *h, void *lst);

/*
 * The same for GPS (tblAlmGps_t): newest is the latest week wna (ten bits,
 * compared on the 1024-week circle from the receiver's week, so that week 0
 * after a rollover is newer than week 1023), then the largest toa.  A list
 * without GPS satellites leaves the held copy as it was, still valid; a list
 * with GPS satellites none of which carries a usable almanac leaves it not
 * valid.
 *   tp  out: the GPS-UTC parameters (tblTimePrmGps_t) of the satellite the
 *       almanac came from, copied whether valid or not; untouched when no
 *       almanac was copied
 * Null handle: assertion failure.
 */
QEL_API void *prgns_getAlmanGps(int *h, void *lst, void *tp);

/* prgns_getAlmanGps without the time parameters. */
QEL_API void *prgns_getAlmanGps0(int *h, void *lst);

/* Slot number of the satellite the held GLONASS almanac came from; 255 when
 * none is held.  Null handle: assertion failure. */
QEL_API unsigned char prgns_getnumalmglo(int *h);

/* PRN of the satellite the held GPS almanac came from; 255 when none is
 * held.  Null handle: assertion failure. */
QEL_API unsigned char prgns_getnumalmgps(int *h);

/*
 * Prognosis from almanacs the host gives, with the GPS leap seconds.
 *   glo   tblAlmGlo_t or null;  gps  tblAlmGps_t or null
 *   tm    the instant, time tag
 *   leap  GPS - UTC, s
 * Returns the handle's list (lsttblPrgSat_t, tmQel = tm), valid until the
 * next call on the handle.  The GPS almanac time is taken in the 1024-week
 * block that puts it nearest tm, so the ten-bit week works across rollovers.
 * Null handle: assertion failure.
 */
QEL_API void *prgns_get2(int *h, void *glo, void *gps, unsigned int tm, int leap);

/* The same with the leap seconds of a GPS time-parameter table tp
 * (tblTimePrmGps_t); GPS is predicted only when gps and tp are given and
 * both are valid. */
QEL_API void *prgns_get0(int *h, void *glo, void *gps, void *tp, unsigned int tm);

/*
 * Prognosis straight from a satellite list: its time tag (first GLONASS,
 * else first GPS satellite) is the instant; the almanacs are collected first
 * (prgns_getAlmanGlo, prgns_getAlmanGps).  GPS is predicted only when this
 * list gave a GPS almanac with its time parameters valid.  A list without
 * satellites gives an empty list with tmQel 0.  Null handle: assertion failure.
 */
QEL_API void *prgns_get1(int *h, void *lst);

/* ------------------------------------------------------------------------
 * Time tags
 * ------------------------------------------------------------------------ */

/*
 * Converts a time tag to a calendar date in the GLONASS time scale.
 *   t     time tag, s since 2000-01-01 00:00:00 (UTC + 3 h)
 *   date  out: year, month (1-12), day (1-31), hour, minute, second
 * Returns 1 on success; 0 when t is 0 (date untouched).  Every fourth year
 * from 2000 is taken as a leap year over the whole range of the tag.
 */
QEL_API int tmQelToDate(unsigned int t, unsigned int *date);

/*
 * Returns the time tag of the list's frame: that of the first GLONASS
 * entry, else of the first GPS entry, else 0.  The list is the one
 * returned by cnvx0c_upx0c; it is not tested for null.
 */
QEL_API unsigned int getTmQel(lsttblSat_t *lst);

/*
 * Converts a GLONASS almanac date to a calendar date.
 *   n4    four-year interval number (interval 1 starts in 1996)
 *   na    day number within the interval, 1-1461
 *   date  out: year, month, day
 * Returns the day of month.  A day number outside 1-1461 keeps the year of
 * the interval's start: na of 31 or less (0 and negative included) gives
 * January with day na; a larger na runs through the months and stops in
 * December, whose day is then whatever remains (above 31).
 */
QEL_API int DateAlmGloToDate(unsigned int n4, int na, unsigned int *date);

#ifdef __cplusplus
}
#endif

#endif /* QEL_H */
