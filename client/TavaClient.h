/* TQclient: the revolutions of one live acquisition system, or of the latest
 * recording in a folder, for programs outside the system (C linkage).
 *
 * Calling order: TavaClientOpen (a recording) or TavaClientConnect (a live
 * system) gives a handle; TavaClientGetNextRev moves it to the next
 * revolution; the accessors read that revolution and the configuration;
 * TavaClientClose frees the handle.
 *
 * Handles: 0 is no handle. A handle that is not live (never returned, or
 * already closed) is refused: every function then gives its empty result
 * (0, 0.0, nothing written) and TavaClientGetNextRev reports error 1. So do
 * null output pointers, buffer sizes below 1 and stage or probe indices out
 * of range. No function lets an exception out.
 *
 * Signals: the first handle sets SIGPIPE to be ignored in the whole process,
 * so that writing to a server that has gone away fails instead of ending the
 * program.
 *
 * Threads: one handle is used by one thread at a time; different handles
 * are independent. A live handle runs a background thread of its own.
 *
 * Probes: the probe index of a stage runs over the stage's probes that are
 * connected to an A/D channel, in rack and slot order, from 0 to
 * TavaClientNumStageProbes() - 1.
 *
 * Units: clearances in millimetres (a negative per-blade value marks a
 * rejected blade), angles in radians, speed in revolutions per second, the
 * input range in millivolts, scope traces in volts.
 */
#pragma once

#define TAVA_CLIENT_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Number of values in a scope trace. */
enum { TAVA_CLIENT_SCOPE_SIZE = 4096 };

/* Opens the latest recording (native data file) in the folder, also one
 * still being written, up to its last whole record (one without any yet
 * gives way to the recording before it); 0 when there is none or it cannot
 * be read. No revolution is read yet. */
TAVA_CLIENT_API unsigned long TavaClientOpen(const char* directory);
/* Connects to the acquisition host (port 10755), then to every host of the
 * configuration it runs, and asks for data every interval seconds (0: no
 * data). Blocks for at most about 15 s; 0 when the system does not run by
 * then. Appends a short report to $TEMP/clientconnect.log (/tmp without
 * TEMP). */
TAVA_CLIENT_API unsigned long TavaClientConnect(const char* hostName, double interval);
/* Frees the handle (stops and joins a live handle's thread). */
TAVA_CLIENT_API void TavaClientClose(unsigned long handle);

/* Moves to the next revolution. Returns the handle when one was delivered,
 * else 0 with *error 0 (end of the recording, or none complete within
 * timeOut seconds) or 1 (refused handle, live system no longer running).
 * A negative timeOut waits without limit; 0 checks once. */
TAVA_CLIENT_API unsigned long TavaClientGetNextRev(unsigned long handle, double timeOut, int* error);
/* Low 32 bits of the revolution's number. */
TAVA_CLIENT_API unsigned int TavaClientRevNumber(unsigned long handle);
/* The revolution's sync word (sync count << 5 | sync source) and, through
 * speed, its speed. */
TAVA_CLIENT_API unsigned int TavaClientRevSpeed(unsigned long handle, double* speed);

TAVA_CLIENT_API unsigned int TavaClientNumStages(unsigned long handle);
/* Copies at most size - 1 characters and always terminates the buffer. */
TAVA_CLIENT_API void TavaClientStageName(unsigned long handle, unsigned int stage, char* buffer, int size);
TAVA_CLIENT_API double TavaClientStageDiameter(unsigned long handle, unsigned int stage);
TAVA_CLIENT_API int TavaClientNumStageBlades(unsigned long handle, unsigned int stage);
TAVA_CLIENT_API unsigned int TavaClientNumStageProbes(unsigned long handle, unsigned int stage);
/* Angular positions (radians) of the first count probes of the stage;
 * entries beyond the stage's probes are left untouched. */
TAVA_CLIENT_API void TavaClientStageProbeLocations(unsigned long handle, unsigned int stage, unsigned int count,
                                                   double* positions);
TAVA_CLIENT_API void TavaClientProbeName(unsigned long handle, unsigned int stage, unsigned int probe, char* buffer,
                                         int size);

/* Per-blade clearances of the probe: count entries are set to 0.0 first,
 * then one per blade the probe saw. */
TAVA_CLIENT_API void TavaClientRevDeflection(unsigned long handle, unsigned int stage, unsigned int probe,
                                             unsigned int count, double* values);
TAVA_CLIENT_API void TavaClientRevDnsClearance(unsigned long handle, unsigned int stage, unsigned int probe,
                                               unsigned int count, double* values);
TAVA_CLIENT_API double TavaClientRevRmsClearance(unsigned long handle, unsigned int stage, unsigned int probe);
/* The probe's channel state; returns its valid flag as 0 or 1, or 0 (outputs
 * untouched) when the revolution holds no blade values for it. */
TAVA_CLIENT_API int TavaClientRevProbeStatus(unsigned long handle, unsigned int stage, unsigned int probe, int* osc,
                                             int* gain, int* ac, int* filter, int* status, int* range);
/* Fills TAVA_CLIENT_SCOPE_SIZE values (zeros first); 1 when a trace was
 * written. */
TAVA_CLIENT_API int TavaClientRevScopeData(unsigned long handle, unsigned int stage, unsigned int probe, float* values);

#ifdef __cplusplus
}
#endif
