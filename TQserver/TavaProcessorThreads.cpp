#include "TavaProcessor.h"

// The consumer threads and the board reader plug in here as they come.
TavaProcessor::threads_t TavaProcessor::standardThreads() { return threads_t(); }
