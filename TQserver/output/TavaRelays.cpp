/*
 * Reduces each data set to per-channel extremes and turns them into relay states. update() asks
 * _decide() about each relay and sends a command only when the result differs from the remembered
 * state. For level usages, one channel beyond its limit is enough to open the relay, while closing
 * it needs every compared channel to be clear by the hysteresis. The two operational usages ignore
 * the extremes.
 */
#include "TavaRelays.h"

#include <algorithm>

namespace {

using relay_t = TavaConfig::relay_t;

// Levels by the low nibble of a level usage: lowAlarm, lowWarning,
// highWarning, highAlarm.
bool isLevel(int usage) {
  // The level must stay within 0 to 3 because _decide() uses it as an index into alarmLevels.
  const int group = usage & ~relay_t::RELAY_ALARM_MASK, level = usage & relay_t::RELAY_ALARM_MASK;
  return (group == relay_t::RELAY_GLOBAL || group == relay_t::RELAY_STAGE || group == relay_t::RELAY_PROBE) &&
         level <= 3;
}

bool isLowLevel(int usage) { return (usage & relay_t::RELAY_ALARM_MASK) <= 1; }

}  // namespace

void TavaRelays::reset() { _relayStatus.assign(_app.config().numRelays(), -1); }

void TavaRelays::update(const TavaData::set_t& set) {
  const TavaConfig& config = _app.config();
  // Only a changed relay count is noticed here; a new configuration with the same count needs an
  // explicit reset().
  if (_relayStatus.size() != config.numRelays())
    reset();
  _channelExtremes(set);
  for (index_t j = 0; j < config.numRelays(); ++j) {
    const relay_t& relay = config.relay(j);
    bool off = false, on = true;
    const bool change = _decide(relay, off, on);
    TavaRackLink* link = _app.rackServer(relay.parent->index);
    // The remembered state is left alone without a link, so a pending change is sent by a later
    // set once the link is back.
    if (!link)
      continue;
    int32_t old = _relayStatus[j];
    if (old < 0)
      old = _relayStatus[j] = link->relay(relay.parentIndex);
    // Any nonzero value counts as closed, a negative one included.
    old = old != 0 ? 1 : 0;
    // Inside the hysteresis band (neither off nor on) the state stays.
    const int32_t state = !change ? old : off ? 0 : on ? 1 : old;
    if (state != old) {
      _relayStatus[j] = state;
      link->relay(relay.parentIndex, state);
    }
  }
}

void TavaRelays::_channelExtremes(const TavaData::set_t& set) {
  const TavaConfig& config = _app.config();
  _channels.assign(config.numChannels(), extremes_t());
  const TavaConfig::alarmmode_t mode = config.alarmMode();
  for (const TavaData& d : set.bpsData) {
    if (!d.isBps() || !d->bps.info.valid || !d->bps.info.stable)
      continue;
    // With 4 channels per host, channel 1 of host 2 becomes index 9.
    const index_t ch = index_t(d->host) * TavaConfig::NUM_DAQ_CHANNELS + d->bps.channel;
    if (ch >= _channels.size())
      continue;
    const TavaData::bps_t& b = d->bps;
    // Start values beyond ordinary readings, so that the first blade replaces both when no RMS
    // value did.
    double minvalue = 1000000.0, maxvalue = -1000000.0;
    if (mode != TavaConfig::ALARM_DNS) {
      minvalue = b.isMulti ? b.multi.minRms : b.rms;
      maxvalue = b.isMulti ? b.multi.maxRms : b.rms;
    }
    if (mode != TavaConfig::ALARM_RMS) {
      // Rejected blades (negative amplitudes) take part.
      for (unsigned i = 0; i < b.numBlades; ++i) {
        const double lo = b.isMulti ? b.multi.data[i].minAmplitude : b.single.data[i].amplitude;
        const double hi = b.isMulti ? b.multi.data[i].maxAmplitude : b.single.data[i].amplitude;
        minvalue = std::min(minvalue, lo);
        maxvalue = std::max(maxvalue, hi);
      }
    }
    _channels[ch] = extremes_t{minvalue, maxvalue, true};
  }
}

bool TavaRelays::_decide(const relay_t& relay, bool& off, bool& on) {
  // The caller's defaults, off false and on true, stand, so this relay closes with the first set
  // handled.
  if (relay.usage == relay_t::RELAY_CONFIG_OPERATIONAL)
    return true;
  if (relay.usage == relay_t::RELAY_PROBES_OPERATIONAL) {
    if (!_probesOperational()) {
      off = true;
      on = false;
    }
    return true;
  }
  if (!isLevel(relay.usage))
    return false;
  const TavaConfig& config = _app.config();
  const unsigned level = relay.usage & relay_t::RELAY_ALARM_MASK;
  // Stays false when no channel could be compared; the caller then keeps the old state although on
  // is still true.
  bool change = false;
  for (index_t ch = 0; ch < _channels.size(); ++ch) {
    const extremes_t& x = _channels[ch];
    const TavaConfig::probe_t* probe = config.channel(ch).probe;
    if (!x.present || !probe || !probe->stage || !_inGroup(relay, *probe))
      continue;
    const TavaConfig::stage_t& stage = *probe->stage;
    const double limit = stage.alarmLevels[level], h = stage.clearanceHysteresis;
    change = true;
    if (isLowLevel(relay.usage)) {
      // With a limit of 10 and a hysteresis of 2, a minimum of 9 opens the relay, 11 leaves it as
      // it is and 13 lets it close. High levels mirror this: for a limit of 50, 51 opens, 49 holds
      // and 47 closes.
      off = off || limit > x.minval;
      on = on && x.minval > limit + h;
    } else {
      off = off || x.maxval > limit;
      on = on && limit - h > x.maxval;
    }
  }
  return change;
}

// Needs a probe with a stage, which _decide() checks first; a global usage takes the default
// branch and matches every probe.
bool TavaRelays::_inGroup(const relay_t& relay, const TavaConfig::probe_t& probe) const {
  switch (relay.usage & ~relay_t::RELAY_ALARM_MASK) {
    case relay_t::RELAY_STAGE:
      return probe.stage->index == relay.sourceIndex;
    case relay_t::RELAY_PROBE:
      return probe.index == relay.sourceIndex;
    default:
      return true;
  }
}

// Probes without an assigned channel are skipped, so a configuration with none assigned counts as
// operational. One missing link, absent probe or unlocked demodulator is enough to fail.
bool TavaRelays::_probesOperational() {
  const TavaConfig& config = _app.config();
  for (index_t p = 0; p < config.numProbes(); ++p) {
    const TavaConfig::probe_t& probe = config.probe(p);
    if (!probe.channel)
      continue;
    const TavaRackLink* link = _app.rackServer(probe.parent->index);
    if (!link || !link->present(probe.parentIndex) ||
        link->demodulator(probe.parentIndex).status != TavaDemodulator::STATUS_LOCKED)
      return false;
  }
  return true;
}
