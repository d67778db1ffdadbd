/* The client library through its C interface, as a C program uses it: the
 * recording written by tqclient_recording (values by the rules of
 * TavaClientRecording.h), refused handles, null pointers and sizes below 1.
 *
 *   tqclient_test folder
 *
 * Prints every failed check and exits 1 when there was one. */
#include "TavaClient.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Counts failed checks over the whole run; main turns it into the last line printed and the exit
   status. */
static int failures = 0;

/* Evaluates cond once and carries on after a failure, so code that can't continue without the
   result has to return by itself. The message arguments are evaluated only when the check fails. */
#define CHECK(cond, ...)                                \
  do {                                                  \
    if (!(cond)) {                                      \
      ++failures;                                       \
      printf("%s:%d: %s: ", __FILE__, __LINE__, #cond); \
      printf(__VA_ARGS__);                              \
      printf("\n");                                     \
    }                                                   \
  } while (0)

/* These must stay equal to the constants of the same names in the C++ header, which C can't
   include. */
enum { REVS = 12, FAN_BLADES = 8, CORE_BLADES = 12 };
static const uint64_t FIRST_REV = 5000000000ull;

/* Sums of sixteenths, quarters and 64ths are exact in float and double, so results are compared
   with ==. Revolution 3, channel 1, blade 2 gives 1 + 0.1875 + 0.25 + 0.03125 = 1.46875. */
static double amplitude(unsigned r, unsigned ch, unsigned b) { return 1 + r / 16.0 + ch / 4.0 + b / 64.0; }
/* The cast to int comes before the subtraction; in unsigned arithmetic, bin 0 of revolution 0
   would wrap instead of giving -500. */
static double average(unsigned r, unsigned i) { return (double)((int)((7 * i + r) % 1000) - 500); }

/* A negative probe asks for the stage's name. size must stay below 40, since the byte behind the
   given size is read to see that the call left its 'x' alone. */
static void checkName(unsigned long h, int stage, int probe, int size, const char* expected) {
  char buffer[40];
  memset(buffer, 'x', sizeof buffer);
  if (probe < 0)
    TavaClientStageName(h, (unsigned)stage, buffer, size);
  else
    TavaClientProbeName(h, (unsigned)stage, (unsigned)probe, buffer, size);
  CHECK(strcmp(buffer, expected) == 0, "stage %d probe %d size %d: '%s'", stage, probe, size, buffer);
  CHECK(buffer[size] == 'x', "byte %d behind the buffer written", size);
}

static void checkConfiguration(unsigned long h) {
  double positions[3] = {-1, -1, -1};
  CHECK(TavaClientNumStages(h) == 2, "%u stages", TavaClientNumStages(h));
  checkName(h, 0, -1, 32, "Fan");
  checkName(h, 1, -1, 32, "Core");
  /* size includes the terminating zero: 3 leaves room for "Co", 1 for the empty string only. */
  checkName(h, 1, -1, 3, "Co");
  checkName(h, 1, -1, 1, "");
  checkName(h, 0, 0, 32, "FanA");
  checkName(h, 0, 1, 32, "FanB");
  checkName(h, 1, 0, 32, "CoreA");
  checkName(h, 1, 0, 5, "Core");
  CHECK(TavaClientStageDiameter(h, 0) == 500 && TavaClientStageDiameter(h, 1) == 300.5, "diameters");
  CHECK(TavaClientNumStageBlades(h, 0) == FAN_BLADES && TavaClientNumStageBlades(h, 1) == CORE_BLADES, "blades");
  CHECK(TavaClientNumStageProbes(h, 0) == 2 && TavaClientNumStageProbes(h, 1) == 1, "probes");
  /* Asks for three locations where the stage has two probes; the third entry must keep its -1. */
  TavaClientStageProbeLocations(h, 0, 3, positions);
  CHECK(positions[0] == 0.25 && positions[1] == 1.5 && positions[2] == -1, "%g %g %g", positions[0], positions[1],
        positions[2]);
}

/* Stage, probe index and channel of the three probes. */
static const unsigned probes[3][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}};

/* p is a row of the probes table. Reads the values of the revolution last delivered, so
   TavaClientGetNextRev must have returned r before. */
static void checkProbe(unsigned long h, unsigned r, const unsigned* p) {
  unsigned stage = p[0], probe = p[1], ch = p[2];
  unsigned blades = stage ? CORE_BLADES : FAN_BLADES;
  /* Channel 2 has records at revolutions 0, 3, 6 and 9 only: at r = 5 the expected values are
     those of 5 - 2 = 3. */
  unsigned from = ch == 2 ? r - r % 3 : r; /* channel 2 keeps its last record */
  double values[16], dns[16];
  int osc = -1, gain = -1, ac = -1, filter = -1, status = -1, range = -1;
  TavaClientRevDeflection(h, stage, probe, 16, values);
  TavaClientRevDnsClearance(h, stage, probe, 16, dns);
  /* 16 is more than either stage has blades, so the entries behind the last blade are checked to
     be zero. */
  for (unsigned b = 0; b < 16; ++b) {
    double expected = b < blades ? amplitude(from, ch, b) : 0.0;
    CHECK(values[b] == expected && dns[b] == expected, "rev %u ch %u blade %u: %g %g", r, ch, b, values[b], dns[b]);
  }
  CHECK(TavaClientRevRmsClearance(h, stage, probe) == 0.5 + ch + from / 8.0, "rev %u ch %u rms", r, ch);
  /* Validity follows the record's own revolution: channel 2 at r = 4 still shows record 3, which
     is valid, although 4 is even. */
  CHECK(TavaClientRevProbeStatus(h, stage, probe, &osc, &gain, &ac, &filter, &status, &range) == (int)(from % 2),
        "rev %u ch %u valid", r, ch);
  /* The record holds the range as 2.5; the interface reports it as the integer 2500. */
  CHECK(osc == (int)ch && gain == 1 && ac == 2 && filter == 2 && status == 3 && range == 2500,
        "rev %u ch %u status %d %d %d %d %d %d", r, ch, osc, gain, ac, filter, status, range);
}

/* Even revolutions were stored compressed and odd ones not; both must give the same averages times
   1/512, bin 0 of revolution 0 being -500/512. */
static void checkScope(unsigned long h, unsigned r) {
  static float trace[TAVA_CLIENT_SCOPE_SIZE];
  int wrong = 0;
  CHECK(TavaClientRevScopeData(h, 0, 0, trace) == 1, "rev %u: no trace", r);
  for (unsigned i = 0; i < TAVA_CLIENT_SCOPE_SIZE; ++i)
    wrong += trace[i] != (float)(average(r, i) / 512.0);
  CHECK(wrong == 0, "rev %u (%s): %d bins differ", r, r % 2 ? "uncompressed" : "compressed", wrong);
  /* A nonzero bin beforehand shows that the call clears the trace rather than leaving it alone. */
  trace[7] = 1;
  CHECK(TavaClientRevScopeData(h, 0, 1, trace) == 0 && trace[7] == 0, "a probe without trace gives zeros");
}

/* Returns the handle still open and at the end of the recording; the caller closes it. Returns 0
   when the folder can't be opened. */
static unsigned long checkRecording(const char* folder) {
  unsigned long h = TavaClientOpen(folder);
  double speed = -1;
  int error = -1;
  CHECK(h != 0, "cannot open %s", folder);
  if (!h)
    return 0;
  checkConfiguration(h);
  /* speed starts at -1, so the 0 must come from the call; && guarantees that the call runs before
     the comparison. */
  CHECK(TavaClientRevNumber(h) == 0 && TavaClientRevSpeed(h, &speed) == 0 && speed == 0, "values before the first");
  for (unsigned r = 0; r < REVS; ++r) {
    CHECK(TavaClientGetNextRev(h, 0, &error) == h && error == 0, "rev %u not delivered (error %d)", r, error);
    /* The number is delivered in 32 bits: 5000000000 becomes 705032704, hence the cast. */
    CHECK(TavaClientRevNumber(h) == (unsigned)(FIRST_REV + r), "rev %u: number %u", r, TavaClientRevNumber(h));
    /* The return value is the sync word, for r = 2 (3 << 5) | 16 = 112, with speed 101. */
    CHECK(TavaClientRevSpeed(h, &speed) == (((r + 1) << 5) | 16) && speed == 100 + r / 2.0, "rev %u: speed %g", r,
          speed);
    for (unsigned p = 0; p < 3; ++p)
      checkProbe(h, r, probes[p]);
    checkScope(h, r);
  }
  /* Asked twice because the end must be repeatable. It reports error 0, unlike a refused handle,
     which reports 1. */
  for (int i = 0; i < 2; ++i) {
    error = -1;
    CHECK(TavaClientGetNextRev(h, 1, &error) == 0 && error == 0, "end of the recording (error %d)", error);
  }
  return h;
}

/* Every function with a handle that is not live: empty results only. */
static void checkRefused(unsigned long h) {
  /* The sevens tell a cleared output from an untouched one. */
  double values[4] = {7, 7, 7, 7}, speed = 7;
  float trace[TAVA_CLIENT_SCOPE_SIZE];
  char name[4] = "abc";
  int out = 7, error = 0;
  trace[0] = 7;
  CHECK(TavaClientGetNextRev(h, 0, &error) == 0 && error == 1, "handle %#lx: next rev", h);
  CHECK(TavaClientRevNumber(h) == 0 && TavaClientRevSpeed(h, &speed) == 0 && speed == 0, "handle %#lx: rev", h);
  CHECK(TavaClientNumStages(h) == 0 && TavaClientStageDiameter(h, 0) == 0 && TavaClientNumStageBlades(h, 0) == 0 &&
            TavaClientNumStageProbes(h, 0) == 0 && TavaClientRevRmsClearance(h, 0, 0) == 0,
        "handle %#lx: numbers", h);
  /* Names and locations stay as they were on a refused handle, whereas the measured values below
     are set to zero. */
  TavaClientStageName(h, 0, name, 4);
  TavaClientProbeName(h, 0, 0, name, 4);
  TavaClientStageProbeLocations(h, 0, 1, values + 3);
  CHECK(strcmp(name, "abc") == 0 && values[3] == 7, "handle %#lx: names and locations untouched", h);
  /* Two values, then one: entry 3 keeps its 7 only if both calls respect their count. */
  TavaClientRevDeflection(h, 0, 0, 2, values);
  TavaClientRevDnsClearance(h, 0, 0, 1, values + 2);
  CHECK(values[0] == 0 && values[1] == 0 && values[2] == 0 && values[3] == 7, "handle %#lx: values cleared", h);
  CHECK(TavaClientRevProbeStatus(h, 0, 0, &out, &out, &out, &out, &out, &out) == 0 && out == 7, "handle %#lx", h);
  CHECK(TavaClientRevScopeData(h, 0, 0, trace) == 0 && trace[0] == 0, "handle %#lx: trace cleared", h);
  TavaClientClose(h);
}

/* Null pointers, sizes below 1 and indices out of range on a live handle. */
static void checkArguments(const char* folder) {
  /* A second handle on the same folder while main still holds the first; it starts at the first
     revolution again. */
  unsigned long h = TavaClientOpen(folder);
  char name[4] = "abc";
  double values[2] = {7, 7}, speed = 7;
  int out = 7, error = 7;
  CHECK(TavaClientGetNextRev(h, 0, NULL) == 0, "null error pointer");
  CHECK(TavaClientGetNextRev(h, 0, &error) == h && TavaClientRevNumber(h) == (unsigned)FIRST_REV,
        "a call with a null error pointer moves nothing");
  CHECK(TavaClientRevSpeed(h, NULL) == 0, "null speed");
  TavaClientStageName(h, 0, NULL, 10);
  TavaClientProbeName(h, 0, 0, NULL, 10);
  TavaClientStageName(h, 0, name, 0);
  TavaClientProbeName(h, 0, 0, name, -5);
  /* Valid stages are 0 and 1, and the fan's probes 0 and 1, so index 2 is the first one out of
     range. */
  TavaClientStageName(h, 2, name, 4);
  TavaClientProbeName(h, 0, 2, name, 4);
  CHECK(strcmp(name, "abc") == 0, "names untouched: '%s'", name);
  TavaClientStageProbeLocations(h, 0, 2, NULL);
  TavaClientRevDeflection(h, 0, 0, 2, NULL);
  TavaClientRevDnsClearance(h, 0, 0, 0, values);
  CHECK(values[0] == 7, "a count of 0 writes nothing");
  TavaClientRevDeflection(h, 0, 2, 2, values);
  CHECK(values[0] == 0 && values[1] == 0, "probe out of range: zeros");
  /* Revolution 0 is not valid, so 0 is returned in either case; out keeping its 7 shows that one
     null pointer stops all the outputs. */
  CHECK(TavaClientRevProbeStatus(h, 0, 0, NULL, &out, &out, &out, &out, &out) == 0 && out == 7, "null status output");
  CHECK(TavaClientRevProbeStatus(h, 3, 0, &out, &out, &out, &out, &out, &out) == 0 && out == 7, "stage out of range");
  CHECK(TavaClientRevScopeData(h, 0, 0, NULL) == 0, "null trace");
  CHECK(TavaClientStageDiameter(h, 2) == 0 && TavaClientNumStageBlades(h, 5) == 0 &&
            TavaClientNumStageProbes(h, 2) == 0 && TavaClientRevRmsClearance(h, 1, 1) == 0,
        "indices out of range");
  CHECK(TavaClientRevSpeed(h, &speed) != 0 && speed > 0, "the handle still works");
  TavaClientClose(h);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s folder\n", argv[0]);
    return 2;
  }
  CHECK(TavaClientOpen(NULL) == 0 && TavaClientOpen("") == 0 && TavaClientOpen("/nonexistent/folder") == 0,
        "folders without recordings");
  CHECK(TavaClientConnect(NULL, 1) == 0 && TavaClientConnect("", 1) == 0, "no host name");
  unsigned long h = checkRecording(argv[1]);
  checkArguments(argv[1]);
  /* Includes numbers just above the live handle, which is closed only after this loop. */
  const unsigned long refused[] = {1, 2, 6, 0x7f3a5c10ul, h + 1, h + 4, h + 8};
  for (unsigned i = 0; i < sizeof refused / sizeof refused[0]; ++i)
    checkRefused(refused[i]);
  TavaClientClose(h);
  /* The same number was accepted until the close and must be refused from then on. */
  checkRefused(h); /* closed */
  checkRefused(0);
  /* Without failures the format takes no argument, and C ignores the surplus one. */
  printf(failures ? "%d checks failed\n" : "all checks passed\n", failures);
  return failures ? 1 : 0;
}
