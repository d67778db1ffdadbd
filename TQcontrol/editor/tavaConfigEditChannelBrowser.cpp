/*
 * Lists the active probes and keeps the selected line, the current probe and the oscillator fields
 * in step. show() rewrites the whole list, then _doProbeSelect() turns the selected line into a
 * probe, displays it and lastly calls the _onProbeSelect() hook. List lines count from 1 and
 * active probes from 0, so every step between them adds or subtracts one.
 */
#include "tavaConfigEditChannelBrowser.h"

#include "TavaConfigEditChannelBrowser.h"

tavaConfigEditChannelBrowser::tavaConfigEditChannelBrowser(int x, int y, int w, int h, const char* label)
    : Fl_Group(x, y, w, h, label) {}

// Every instance is built as the layout class, which holds the widgets.
TavaConfigEditChannelBrowser* tavaConfigEditChannelBrowser::_ui() {
  return static_cast<TavaConfigEditChannelBrowser*>(this);
}

// Rack index 0, slot 3, wired to board index 1, input 2, gives "1:03", "2:2" and the name, parted
// by tabs. A probe without a channel shows "0:0", which no wired probe can, as boards count from
// 1.
UtilString tavaConfigEditChannelBrowser::lineText(const TavaConfig::probe_t& probe) {
  const TavaConfig::channel_t* channel = probe.channel;
  return UtilString(0, "%d:%02d\t%d:%d\t%s", int(probe.parent->index + 1), int(probe.parentIndex),
                    channel ? int(channel->parent->index + 1) : 0, channel ? int(channel->parentIndex) : 0,
                    probe.name.text());
}

void tavaConfigEditChannelBrowser::show() {
  const index_t count = _cfg ? _cfg->numActives() : 0;
  setSize(_ui()->_probes, int(count));
  for (index_t i = 0; i < count; ++i)
    _show(i);
  // The loop left _probe on the last active probe; without this reset a list with no selection
  // would open on its last line instead of its first.
  _probe = nullptr;
  _doProbeSelect();
  if (!visible())
    Fl_Group::show();
}

void tavaConfigEditChannelBrowser::_show(index_t i) {
  _probe = &_cfg->active(i);
  _ui()->_probes->text(int(i + 1), lineText(*_probe).text());
}

void tavaConfigEditChannelBrowser::show(const TavaConfig::probe_t* probe) {
  TavaConfigEditChannelBrowser* ui = _ui();
  if (probe) {
    _show(probe->activeIndex);
    ui->_probes->select(int(probe->activeIndex + 1));
  }
  if (probe && probe->oscillator.validCrc()) {
    const TavaOscillator& osc = probe->oscillator;
    ui->_probeSerialNo->value(osc.probeSerialNo().text());
    ui->_oscSerialNo->value(osc.oscSerialNo().text());
    ui->_extSerialNo->value(osc.extSerialNo().text());
    ui->_oscFreq->value(UtilString(0, "%.3fMHz", osc.frequency() * 0.000001).text());
  } else {
    for (Fl_Output* output : {ui->_probeSerialNo, ui->_oscSerialNo, ui->_extSerialNo, ui->_oscFreq})
      output->value("N/A");
  }
}

void tavaConfigEditChannelBrowser::_doProbeSelect() {
  Fl_Browser* list = _ui()->_probes;
  if (!list->value() && list->size())
    list->select(_probe ? int(_probe->activeIndex + 1) : 1);
  const int line = list->value();
  // Only an empty list still has no selected line here; it gives a null probe, which blanks the
  // identity fields.
  const TavaConfig::probe_t* probe = line >= 1 ? &_cfg->active(index_t(line - 1)) : nullptr;
  show(probe);
  _onProbeSelect();
}
