/*
 * Forwards locking and unlocking to the standard mutex, adding no state.
 */
#include "UtilMutex.h"

void UtilMutex::lock() { _sysMutex.lock(); }

void UtilMutex::unlock() { _sysMutex.unlock(); }
