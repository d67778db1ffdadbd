#include "TavaPasswordChange.h"

#include <cstring>

const char* TavaPasswordChange::apply(TavaConfig& cfg) const {
  if (std::strcmp(newAdmin, confirmAdmin) != 0)
    return ADMIN_MISMATCH;
  if (std::strcmp(newUser, confirmUser) != 0)
    return USER_MISMATCH;
  // Checked once before anything is written, so a failure leaves both
  // passwords as they were.
  if (!cfg.adminPassword(UtilToken(oldAdmin)))
    return WRONG_OLD_ADMIN;
  if (!cfg.userPassword(UtilToken(oldAdmin), UtilToken(newUser)))
    return WRONG_OLD_ADMIN;
  if (!cfg.adminPassword(UtilToken(oldAdmin), UtilToken(newAdmin)))
    return WRONG_OLD_ADMIN;
  return nullptr;
}
