#pragma once

#include "TavaConfigEditChannelBrowser.h"

// The probe channel browser as a page builds it (as the first child of its
// layout group): it shows its selected probe in the page, its parent's
// parent, through the page's _show(const TavaConfig::probe_t*).
template <class page_t>
class TavaPageChannelBrowser : public TavaConfigEditChannelBrowser {
 public:
  using TavaConfigEditChannelBrowser::TavaConfigEditChannelBrowser;

 protected:
  void _onProbeSelect() override { static_cast<page_t*>(parent()->parent())->_show(probe()); }
};
