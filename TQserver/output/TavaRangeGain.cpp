/*
 * Turns one data set into at most one hardware adjustment. update() lets _settled() refresh the
 * channel flags, _choose() picks a channel, and its peak raw amplitude tells whether the input is
 * too weak or too strong. A range step is tried first, then a gain step, a rate-driven switch and
 * a re-tune, and the first that applies ends the search. Demodulator changes are made in a copy of
 * the reported settings, which goes to the rack as one command. Each change clears the channel's
 * stable flag, and that holds back further changes on all channels until it settles.
 */
#include "TavaRangeGain.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "TavaDebugLog.h"

TavaRangeGain::TavaRangeGain(app_t& app, std::string logPath) : _app(app), _logPath(std::move(logPath)) {}

TavaRangeGain::~TavaRangeGain() {
  if (_logFile)
    std::fclose(_logFile);
}

void TavaRangeGain::update(const TavaData::set_t& set) {
  if (!_settled(set))
    return;
  // Set before the attempt, so a log that cannot be opened is not tried again on every later set.
  if (!_logOpened) {
    _logOpened = true;
    _logFile = TavaDebugLog::create(_logPath.c_str());
  }
  const int i = _choose(set);
  if (i < 0)
    return;
  TavaProcessorHost::channel_t& c = _app.channel(unsigned(i));
  const TavaConfig::probe_t& probe = *c.probe;
  const TavaData& d = set.bpsData[i];

  const TavaData::stat_t& stats = d->bps.stats;
  // The larger excursion of either sign counts: minRaw -12000, maxRaw 9000 and a scale of 0.0001
  // give 1.2.
  const float amp = d->bps.scale * float(std::max(std::abs(int(stats.minRaw)), std::abs(int(stats.maxRaw))));
  const float range = d->bps.range;
  // With a range of 10, an amplitude of 2 gives -1, 9.8 gives +1 and 5 gives 0. The wide gap
  // between the limits keeps a step from being undone at once.
  const int radjust = amp < 0.3f * range ? -1 : amp > 0.95f * range ? 1 : 0;
  const double bpsfreq = double(d->bps.numBlades) * d->bps.speed;
  demod_t dnext = c.demodulator;  // the reported settings: download values only

  const bool rchange = radjust != 0 && _stepRange(unsigned(i), c, radjust, d->time);
  bool dchange = radjust != 0 && !rchange && _stepGain(probe, radjust, dnext);
  if (rchange)
    _log("A/D range", probe, radjust, amp, range);
  else if (dchange)
    _log("Demod Gain", probe, radjust, amp, range);
  if (!rchange) {
    // A rate of 0 says nothing about the drive or coupling needed, so only the re-tune remains
    // possible then.
    if (!dchange && bpsfreq != 0)
      dchange = _switchByRate(c, d->time, bpsfreq, dnext);
    if (!dchange)
      dchange = _reTune(c, d->time, dnext);
    if (dchange) {
      c.stable = false;
      // Counted from the application's clock, although _settled() compares the result with the
      // time of the data, as it does for a range step.
      c.stableAfter = _app.now() + int64_t(DEMODULATOR_SETTLING);
      c.rack->demodulator(c.probeIndex, dnext);
    }
  }
  // Recorded even when nothing changed, so that the next set looks at another channel.
  _lastChannel = i;
}

bool TavaRangeGain::_stepRange(unsigned i, TavaProcessorHost::channel_t& c, int radjust, UtilTime64 t) {
  if (!c.probe->channel || c.probe->channel->range != TavaConfig::channel_t::RANGE_AUTO)
    return false;
  c.stable = false;  // blocks from here on are marked unsettled
  if (_app.adjustRange(i, radjust)) {
    // Settling is counted on the data's clock, which a source that lags
    // the wall clock (a loaded machine) would otherwise never reach.
    c.stableAfter = t + int64_t(RANGE_SETTLING);
    return true;
  }
  c.stable = true;  // the range is at its end: the gain may step instead
  return false;
}

bool TavaRangeGain::_stepGain(const TavaConfig::probe_t& probe, int radjust, demod_t& dnext) {
  if (probe.demodulator.gain != demod_t::GAIN_AUTO)
    return false;
  // A weak signal moves one enumerator down toward GAIN_HIGH, a strong one up toward GAIN_LOW; at
  // either end nothing changes.
  if (radjust < 0 && dnext.gain != demod_t::GAIN_HIGH) {
    dnext.gain = demod_t::gain_t(dnext.gain - 1);
    return true;
  }
  if (radjust > 0 && dnext.gain != demod_t::GAIN_LOW) {
    dnext.gain = demod_t::gain_t(dnext.gain + 1);
    return true;
  }
  return false;
}

// Each switch has two thresholds, and between them the present setting stays: with a minimum of
// 100 and a maximum of 200, a rate of 150 changes nothing. The coupling is examined only when the
// oscillator was not switched, and only the oscillator waits for oscChangeAfter.
bool TavaRangeGain::_switchByRate(const TavaProcessorHost::channel_t& c, UtilTime64 t, double bpsfreq, demod_t& dnext) {
  const TavaConfig::advanced_t& adv = _app.config().advanced();
  const demod_t& configured = c.probe->demodulator;
  const demod_t& current = c.demodulator;
  if (adv.oscAutoSwitchEnable && configured.osc == demod_t::OSC_AUTO && t > c.oscChangeAfter) {
    if (current.osc == demod_t::OSC_ON && bpsfreq < adv.oscAutoSwitchMinBps) {
      dnext.osc = demod_t::OSC_REDUCED;
      return true;
    }
    if (current.osc == demod_t::OSC_REDUCED && bpsfreq > adv.oscAutoSwitchMaxBps) {
      dnext.osc = demod_t::OSC_ON;
      return true;
    }
  }
  if (adv.acAutoSwitchEnable && configured.ac == demod_t::AC_AUTO) {
    if (current.ac == demod_t::AC_NORMAL && bpsfreq < adv.acAutoSwitchMinBps) {
      dnext.ac = demod_t::AC_SLOW;
      return true;
    }
    if (current.ac == demod_t::AC_SLOW && bpsfreq > adv.acAutoSwitchMaxBps) {
      dnext.ac = demod_t::AC_NORMAL;
      return true;
    }
  }
  return false;
}

bool TavaRangeGain::_reTune(const TavaProcessorHost::channel_t& c, UtilTime64 t, demod_t& dnext) {
  const TavaConfig::advanced_t& adv = _app.config().advanced();
  if (!adv.oscReTuneEnable || !adv.oscAutoSwitchEnable || c.probe->demodulator.osc != demod_t::OSC_AUTO ||
      c.demodulator.osc != demod_t::OSC_REDUCED || !(t > c.oscChangeAfter + adv.oscReTuneInterval))
    return false;
  // Full drive is requested whatever the rate. Once it is reported, _switchByRate() can reduce it
  // again if the rate is still below the minimum.
  dnext.osc = demod_t::OSC_ON;
  return true;
}

bool TavaRangeGain::_settled(const TavaData::set_t& set) {
  const TavaConfig& config = _app.config();
  bool all = true;
  for (unsigned i = 0; i < TavaData::NUM_CHANNELS; ++i) {
    TavaProcessorHost::channel_t& c = _app.channel(i);
    const TavaData& d = set.bpsData[i];
    // A channel without data in this set cannot become stable, so an unsettled probe that delivers
    // nothing holds back every adjustment.
    if (d && !c.stable && d->time >= c.stableAfter) {
      c.stable = true;
      c.valid = c.probe && config.probeCalValid(c.probe->index);
    }
    all = all && (!c.probe || c.stable);
  }
  return all;
}

int TavaRangeGain::_choose(const TavaData::set_t& set) {
  for (int n = 1; n <= TavaData::NUM_CHANNELS; ++n) {
    // The last channel comes up again only after the others: after 2 the order is 3, 0, 1, 2.
    const int i = (_lastChannel + n) % TavaData::NUM_CHANNELS;
    const TavaProcessorHost::channel_t& c = _app.channel(unsigned(i));
    const TavaData& d = set.bpsData[i];
    if (c.probe && c.stable && c.valid && d.isBps() && d->bps.info.valid && c.rack && c.rack->ready())
      return i;
  }
  return -1;
}

void TavaRangeGain::_log(const char* what, const TavaConfig::probe_t& probe, int radjust, float amp, float range) {
  if (!_logFile)
    return;
  std::fprintf(_logFile, "Adjusted %s %s by %d, signal ampl = %g, range = %g\n", probe.name.text(), what, radjust,
               double(amp), double(range));
  std::fflush(_logFile);
}
