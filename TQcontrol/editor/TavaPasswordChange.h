#pragma once

#include "TavaConfig.h"

// The steps of the password change window, without the window: the five
// texts the user typed, checked and written into a configuration.
//
// Nothing changes unless the old administrator password is right and both
// pairs of new passwords agree. A new password that is empty removes that
// password (administrator or user alike). The texts are handed to the
// configuration's setters, which keep only their hashes.
struct TavaPasswordChange {
  const char* oldAdmin = "";
  const char* newAdmin = "";
  const char* confirmAdmin = "";
  const char* newUser = "";
  const char* confirmUser = "";

  // Null when the passwords were written, else the message for the window.
  const char* apply(TavaConfig& cfg) const;

  static constexpr const char* ADMIN_MISMATCH = "New administrator passwords don't match";
  static constexpr const char* USER_MISMATCH = "New user passwords don't match";
  static constexpr const char* WRONG_OLD_ADMIN = "Incorrent old administrator password";
};
