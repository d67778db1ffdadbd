#include "TavaProcessor.h"

// The simulator is not part of the server yet.
TavaProcessor::acqthread_t* TavaProcessor::_createAcqThreadSimulated(index_t, UtilString& errors) {
  errors = "Simulated acquisition is not available";
  return nullptr;
}
