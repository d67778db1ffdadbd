// TavaPci17x4Seam: puts stand-in boards behind the board interface's seam
// for as long as it lives: pci17x4::open then reaches the boards attached
// here and nothing else. One at a time per process (tests).
#pragma once

#include <memory>
#include <string>

#include "TavaPci17x4StandIn.h"
#include "pci17x4.h"

class TavaPci17x4Seam {
 public:
  TavaPci17x4Seam();
  ~TavaPci17x4Seam();
  TavaPci17x4Seam(const TavaPci17x4Seam&) = delete;
  TavaPci17x4Seam& operator=(const TavaPci17x4Seam&) = delete;

  // A new board answering for path; a name with "ul" is the UL variant.
  std::shared_ptr<TavaPci17x4StandIn> attach(const std::string& path,
                                             std::shared_ptr<TavaBoardSignal> signal = nullptr);

 private:
  const pci17x4::system_t* _previous;
};
