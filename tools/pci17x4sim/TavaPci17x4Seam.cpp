/*
 * Swaps the registry's function table in for the one in use and restores that one at the end. The
 * boards are forgotten first; attach() registers a new board and also returns it, so the caller
 * can control it.
 */
#include "TavaPci17x4Seam.h"

#include "TavaPci17x4Nodes.h"

TavaPci17x4Seam::TavaPci17x4Seam() : _previous(pci17x4::useSystem(&TavaPci17x4Nodes::system())) {}

TavaPci17x4Seam::~TavaPci17x4Seam() {
  TavaPci17x4Nodes::instance().detachAll();
  pci17x4::useSystem(_previous);
}

std::shared_ptr<TavaPci17x4StandIn> TavaPci17x4Seam::attach(const std::string& path,
                                                            std::shared_ptr<TavaBoardSignal> signal) {
  auto board = std::make_shared<TavaPci17x4StandIn>(path.find("ul") != std::string::npos, std::move(signal));
  TavaPci17x4Nodes::instance().attach(path, board);
  return board;
}
