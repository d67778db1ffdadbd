/* Prints the speed and the per-blade clearances of every revolution, from
 * the latest recording in a folder or from a live acquisition system. A
 * probe whose channel is not valid (settling) has no clearances, only
 * placeholders: it is printed "not valid". A blade the outlier test
 * rejected (a negative value) is printed in brackets, as its clearance.
 *
 *   tqclient_print folder
 *   tqclient_print -c host [interval-seconds]
 */
#include "TavaClient.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { MAX_BLADES = 512 };

static void printRevolution(unsigned long h) {
  double speed = 0, clearances[MAX_BLADES];
  int osc, gain, ac, filter, status, range;
  char name[64];
  unsigned sync = TavaClientRevSpeed(h, &speed);
  printf("rev %u  sync %u  %.1f rpm\n", TavaClientRevNumber(h), sync >> 5, speed * 60);
  for (unsigned s = 0; s < TavaClientNumStages(h); ++s) {
    int blades = TavaClientNumStageBlades(h, s);
    if (blades > MAX_BLADES)
      blades = MAX_BLADES;
    for (unsigned p = 0; p < TavaClientNumStageProbes(h, s); ++p) {
      TavaClientProbeName(h, s, p, name, sizeof name);
      if (!TavaClientRevProbeStatus(h, s, p, &osc, &gain, &ac, &filter, &status, &range)) {
        printf("  %-12s not valid\n", name);
        continue;
      }
      TavaClientRevDnsClearance(h, s, p, (unsigned)blades, clearances);
      printf("  %-12s rms %7.3f mm  blades", name, TavaClientRevRmsClearance(h, s, p));
      for (int b = 0; b < blades; ++b)
        printf(clearances[b] < 0 ? " (%.3f)" : " %.3f", fabs(clearances[b]));
      printf("\n");
    }
  }
}

int main(int argc, char** argv) {
  unsigned long h;
  int error = 0;
  if (argc == 2 && strcmp(argv[1], "-c") != 0)
    h = TavaClientOpen(argv[1]);
  else if ((argc == 3 || argc == 4) && strcmp(argv[1], "-c") == 0)
    h = TavaClientConnect(argv[2], argc == 4 ? atof(argv[3]) : 0.1);
  else {
    fprintf(stderr, "usage: %s folder | -c host [interval]\n", argv[0]);
    return 2;
  }
  if (!h) {
    fprintf(stderr, "%s: no recording or no running system\n", argv[0]);
    return 1;
  }
  /* A live system may pause; a recording ends with error 0. */
  while (TavaClientGetNextRev(h, -1, &error))
    printRevolution(h);
  TavaClientClose(h);
  if (error) {
    fprintf(stderr, "%s: the system stopped running\n", argv[0]);
    return 1;
  }
  return 0;
}
