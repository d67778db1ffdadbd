#include "TavaProcessor.h"

// The file replay and the simulator are not part of the server yet.
TavaProcessor::acqthread_t* TavaProcessor::_createAcqThreadRawFile(const char*, index_t, UtilString& errors) {
  errors = "Can not open raw data file";
  return nullptr;
}

TavaProcessor::acqthread_t* TavaProcessor::_createAcqThreadSimulated(index_t, UtilString& errors) {
  errors = "Simulated acquisition is not available";
  return nullptr;
}
