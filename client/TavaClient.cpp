// The exported C interface: handle checks, argument checks and the
// translation of results. No exception leaves a function: every failure,
// memory exhaustion included, becomes the function's empty result.
#include "TavaClient.h"

#include "TavaClientHandles.h"
#include "TavaClientLog.h"
#include "TavaWiderVectors.h"
#include "client_t.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Runs body on the handle's live object; fallback for a refused handle or
// a failure.
template <class result_t, class body_t>
result_t withClient(unsigned long handle, result_t fallback, body_t body) noexcept {
  // The try spans the lookup and the body, so an exception from either ends at the fallback below.
  // Output the body had already written through the caller's pointers stays as it was.
  try {
    if (client_t* client = TavaClientHandles::find(handle))
      return body(*client);
  } catch (...) {
  }
  return fallback;
}

// The same for a probe of a stage.
template <class result_t, class body_t>
result_t withProbe(unsigned long handle, unsigned stage, unsigned probe, result_t fallback, body_t body) noexcept {
  // A stage or probe for which client.probe() gives null ends in the same fallback as a refused
  // handle, so the caller cannot tell the two apart.
  return withClient(handle, fallback, [&](client_t& client) {
    const client_t::probeslots_t* p = client.probe(stage, probe);
    return p ? body(*p) : fallback;
  });
}

// The handle is the object's address as an integer, so 0 is free to mean "no client".
unsigned long handleOf(client_t* client) { return reinterpret_cast<unsigned long>(client); }

// Hands a new object out as a live handle.
unsigned long publish(std::unique_ptr<client_t> client) {
  // The tag goes in before the object is registered, so no lookup can meet a registered client
  // without it.
  client->magic = client_t::TAG;
  // When add() refuses, the unique_ptr still owns the client and destroys it on return.
  if (!TavaClientHandles::add(client.get()))
    return 0;
  // Ownership leaves the unique_ptr only after registration; from here TavaClientClose() has to
  // delete the object.
  return handleOf(client.release());
}

// strncpy's filling, then a terminating zero in the last byte.
void copyName(const UtilString& name, char* buffer, int size) {
  if (!buffer || size < 1)
    return;
  // A name of size characters or more fills the buffer without a terminator, which the next line
  // supplies by cutting: "Stage" with size 4 gives "Stag", then "Sta". A shorter name is padded
  // with zeros to the end.
  std::strncpy(buffer, name.text(), size_t(size));
  buffer[size - 1] = 0;
}

// A loop of its own, so that the vectorizer converts several blades a step.
TAVA_WIDER_VECTORS void amplitudes(const TavaData::singleblade_t* blades, unsigned n, double* values) {
  for (unsigned i = 0; i < n; ++i)
    values[i] = blades[i].amplitude;
}

// The per-blade values of the probe's blade-pass record, at most count;
// zeros beyond them.
void bladeValues(unsigned long handle, unsigned stage, unsigned probe, unsigned count, double* values) noexcept {
  if (!values)
    return;
  // The result is the number of values written. It is 0 for a refused handle, an unknown probe or
  // an empty record, and the fill at the end then clears the whole array.
  unsigned blades = withProbe(handle, stage, probe, 0u, [&](const client_t::probeslots_t& p) {
    const TavaData& rec = *p.bps;
    if (!rec)
      return 0u;
    const TavaData::bps_t& bps = rec->bps;
    // The smallest of the caller's room, the record's blades and the probe's blades keeps the copy
    // inside all three. With count 60, 50 blades in the record and 48 for the probe, 48 values are
    // copied and 12 zeros follow.
    const unsigned n = std::min({count, unsigned(bps.numBlades), p.blades});
    // The flag tells which of the two blade layouts the record holds; only the amplitude is taken
    // from either.
    if (bps.isMulti)
      std::transform(bps.multi.data, bps.multi.data + n, values, [](const auto& b) { return b.amplitude; });
    else
      amplitudes(bps.single.data, n, values);
    return n;
  });
  std::fill(values + blades, values + count, 0.0);
}

// Volts × 1000 truncated toward zero (the conversion truncates), kept
// within int; a range that is no number reads 0.
int millivolts(float volts) {
  double mv = double(volts) * 1000.0;
  // Written as a negation so that a NaN, for which both comparisons are false, enters the branch
  // too. Converting a NaN or an out-of-range double to int is undefined. In range, 0.0019 V gives
  // 1 and -0.0019 V gives -1.
  if (!(mv > double(INT_MIN) && mv < double(INT_MAX)))
    return mv != mv ? 0 : mv > 0 ? INT_MAX : INT_MIN;
  return int(mv);
}

}  // namespace

extern "C" {

unsigned long TavaClientOpen(const char* directory) {
  try {
    auto client = std::make_unique<client_t>();
    return client->open(directory) ? publish(std::move(client)) : 0;
  } catch (...) {
    return 0;
  }
}

unsigned long TavaClientConnect(const char* hostName, double interval) {
  if (hostName) {
    // Printed before the check for an empty name, so such a call is logged as well, and flushed so
    // that the line is out before connect() starts.
    std::printf("TavaClientConnect(): connecting to host '%s'\n", hostName);
    std::fflush(stdout);
  }
  if (!hostName || !*hostName)
    return 0;
  try {
    auto client = std::make_unique<client_t>();
    // Here the tag is already set while connect() runs; publish() then sets the same value again.
    client->magic = client_t::TAG;
    TavaClientLog log;
    return client->connect(hostName, interval, log) ? publish(std::move(client)) : 0;
  } catch (...) {
    return 0;
  }
}

void TavaClientClose(unsigned long handle) {
  try {
    // Deleting a null result does nothing.
    delete TavaClientHandles::remove(handle);
  } catch (...) {
  }
}

unsigned long TavaClientGetNextRev(unsigned long handle, double timeOut, int* error) {
  if (!error)
    return 0;
  *error = 1;
  try {
    // *error is already 1 here, so a refused handle reports 1. nextRev() may change it, even
    // before throwing, which is why the catch sets it again.
    client_t* client = TavaClientHandles::find(handle);
    if (client && client->nextRev(timeOut, *error))
      return handle;
  } catch (...) {
    *error = 1;
  }
  return 0;
}

unsigned int TavaClientRevNumber(unsigned long handle) {
  return withClient(handle, 0u, [](client_t& client) { return unsigned(client.revNumber()); });
}

unsigned int TavaClientRevSpeed(unsigned long handle, double* speed) {
  if (!speed)
    return 0;
  *speed = 0.0;
  // The speed was zeroed first, so a refused handle leaves 0.0 there; the return value carries the
  // sync info, not a success flag.
  return withClient(handle, 0u, [&](client_t& client) {
    *speed = client.speed();
    return unsigned(client.syncInfo());
  });
}

unsigned int TavaClientNumStages(unsigned long handle) {
  return withClient(handle, 0u, [](client_t& client) { return unsigned(client.config().numStages()); });
}

void TavaClientStageName(unsigned long handle, unsigned int stage, char* buffer, int size) {
  // The 0 only gives withClient a result type. An unknown stage leaves the buffer untouched.
  withClient(handle, 0, [&](client_t& client) {
    if (stage < client.config().numStages())
      copyName(client.config().stage(stage).name, buffer, size);
    return 0;
  });
}

double TavaClientStageDiameter(unsigned long handle, unsigned int stage) {
  return withClient(handle, 0.0, [&](client_t& client) {
    return stage < client.config().numStages() ? client.config().stage(stage).diameter : 0.0;
  });
}

int TavaClientNumStageBlades(unsigned long handle, unsigned int stage) {
  return withClient(handle, 0, [&](client_t& client) {
    return stage < client.config().numStages() ? int(client.config().stage(stage).blades) : 0;
  });
}

unsigned int TavaClientNumStageProbes(unsigned long handle, unsigned int stage) {
  return withClient(handle, 0u, [&](client_t& client) {
    return stage < client.config().numStages() ? unsigned(client.config().stage(stage).active.size()) : 0u;
  });
}

void TavaClientStageProbeLocations(unsigned long handle, unsigned int stage, unsigned int count, double* positions) {
  if (!positions)
    return;
  withClient(handle, 0, [&](client_t& client) {
    for (unsigned i = 0; i < count; ++i) {
      const client_t::probeslots_t* p = client.probe(stage, i);
      // The first missing probe ends the loop, and the remaining positions keep the caller's
      // values, unlike the blade values, which are zero-filled.
      if (!p)
        break;
      positions[i] = p->probe->radialPosition;
    }
    return 0;
  });
}

void TavaClientProbeName(unsigned long handle, unsigned int stage, unsigned int probe, char* buffer, int size) {
  withProbe(handle, stage, probe, 0, [&](const client_t::probeslots_t& p) {
    copyName(p.probe->name, buffer, size);
    return 0;
  });
}

void TavaClientRevDeflection(unsigned long handle, unsigned int stage, unsigned int probe, unsigned int count,
                             double* values) {
  bladeValues(handle, stage, probe, count, values);
}

void TavaClientRevDnsClearance(unsigned long handle, unsigned int stage, unsigned int probe, unsigned int count,
                               double* values) {
  bladeValues(handle, stage, probe, count, values);
}

double TavaClientRevRmsClearance(unsigned long handle, unsigned int stage, unsigned int probe) {
  return withProbe(handle, stage, probe, 0.0, [](const client_t::probeslots_t& p) {
    const TavaData& rec = *p.bps;
    // 0.0 stands for a missing record as well as for a measured zero.
    return rec ? double(rec->bps.rms) : 0.0;
  });
}

int TavaClientRevProbeStatus(unsigned long handle, unsigned int stage, unsigned int probe, int* osc, int* gain, int* ac,
                             int* filter, int* status, int* range) {
  if (!osc || !gain || !ac || !filter || !status || !range)
    return 0;
  return withProbe(handle, stage, probe, 0, [&](const client_t::probeslots_t& p) {
    const TavaData& rec = *p.bps;
    // Without a record the six outputs stay untouched, whereas a record not marked valid fills
    // them and still returns 0.
    if (!rec)
      return 0;
    const TavaData::info_t& info = rec->bps.info;
    *osc = info.osc;
    *gain = info.gain;
    *ac = info.ac;
    *filter = info.filter;
    *status = info.status;
    *range = millivolts(rec->bps.range);
    return info.valid ? 1 : 0;
  });
}

int TavaClientRevScopeData(unsigned long handle, unsigned int stage, unsigned int probe, float* values) {
  if (!values)
    return 0;
  // Cleared before the lookup, so every failure leaves zeros; the caller's array must hold
  // TAVA_CLIENT_SCOPE_SIZE floats whatever the result.
  std::fill(values, values + TAVA_CLIENT_SCOPE_SIZE, 0.0f);
  return withProbe(handle, stage, probe, 0, [&](const client_t::probeslots_t& p) {
    // The local record keeps the uncompressed samples alive for the loop below.
    TavaData rec = p.rev->uncompressRev();
    if (!rec)
      return 0;
    const TavaData::rev_t& rev = rec->rev;
    // Each value is the sample's average times the record's scale: 4000 at a scale of 0.001 gives
    // 4.0.
    for (unsigned i = 0; i < TAVA_CLIENT_SCOPE_SIZE; ++i)
      values[i] = float(rev.data[i].average) * rev.scale;
    return 1;
  });
}

}  // extern "C"
