// The password change window's steps, as a table of what the user typed.
#include <gtest/gtest.h>

#include "TavaPasswordChange.h"

namespace {

// A configuration with administrator password "adm" and user password "usr".
TavaConfig withPasswords() {
  // The order matters: the empty old password fits a configuration that has none yet, and the
  // second call passes "adm", which the first has just set.
  TavaConfig cfg;
  EXPECT_TRUE(cfg.adminPassword(UtilToken(""), UtilToken("adm")));
  EXPECT_TRUE(cfg.userPassword(UtilToken("adm"), UtilToken("usr")));
  return cfg;
}

TEST(TavaPasswordChange, Steps) {
  const struct {
    const char* name;
    TavaPasswordChange typed;
    // Compared with EXPECT_STREQ, which takes two null pointers as equal and a null against a text
    // as a failure, so one check covers both outcomes.
    const char* message;  // null: written
    const char* admin;    // the administrator password afterwards
    const char* user;     // the user password afterwards, "" for none
  } cases[] = {
      {"wrong old password", {"nope", "new", "new", "u2", "u2"}, TavaPasswordChange::WRONG_OLD_ADMIN, "adm", "usr"},
      {"wrong old password, no new user", {"nope", "nope", "nope", "", ""}, TavaPasswordChange::WRONG_OLD_ADMIN, "adm",
       "usr"},
      {"admin mismatch", {"adm", "a1", "a2", "u2", "u2"}, TavaPasswordChange::ADMIN_MISMATCH, "adm", "usr"},
      {"user mismatch", {"adm", "adm", "adm", "u1", "u2"}, TavaPasswordChange::USER_MISMATCH, "adm", "usr"},
      {"both changed", {"adm", "a2", "a2", "u2", "u2"}, nullptr, "a2", "u2"},
      {"old copied to new: admin kept", {"adm", "adm", "adm", "u2", "u2"}, nullptr, "adm", "u2"},
      {"empty new user removes the user password", {"adm", "a2", "a2", "", ""}, nullptr, "a2", ""},
  };
  for (const auto& c : cases) {
    // A fresh configuration for each row, since a successful apply() changes the passwords the
    // next row would start from.
    TavaConfig cfg = withPasswords();
    const TavaConfig::maintainer_t before = cfg.maintainer();
    EXPECT_STREQ(c.typed.apply(cfg), c.message) << c.name;
    EXPECT_TRUE(cfg.adminPassword(UtilToken(c.admin))) << c.name;
    // Refusing a wrong password shows that one is really set, not that every input passes.
    EXPECT_FALSE(cfg.adminPassword(UtilToken("wrong"))) << c.name;
    if (*c.user) {
      EXPECT_TRUE(cfg.userPassword(UtilToken(c.user))) << c.name;
      EXPECT_FALSE(cfg.userPassword(UtilToken("wrong"))) << c.name;
    } else {
      EXPECT_FALSE(cfg.userPassword()) << c.name;
    }
    // After an error both stored fields must equal their earlier values, so a mismatch in the user
    // password must not leave a new administrator password behind.
    if (c.message) {
      EXPECT_EQ(cfg.maintainer().adminPassword, before.adminPassword) << c.name;
      EXPECT_EQ(cfg.maintainer().userPassword, before.userPassword) << c.name;
    }
  }
}

TEST(TavaPasswordChange, WithoutAdministratorPasswordAnEmptyOldOneIsAccepted) {
  TavaConfig cfg;
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ((TavaPasswordChange{"", "a", "a", "u", "u"}.apply(cfg)), nullptr);
  EXPECT_TRUE(cfg.adminPassword());
  EXPECT_TRUE(cfg.userPassword());
  EXPECT_FALSE(cfg.adminPassword(UtilToken("")));
  EXPECT_TRUE(cfg.adminPassword(UtilToken("a")));
}

TEST(TavaPasswordChange, EmptyNewAdministratorPasswordRemovesIt) {
  TavaConfig cfg = withPasswords();
  // "usr" typed again keeps the user password, which outlives the removal of the administrator's.
  EXPECT_EQ((TavaPasswordChange{"adm", "", "", "usr", "usr"}.apply(cfg)), nullptr);
  EXPECT_FALSE(cfg.adminPassword());
  EXPECT_TRUE(cfg.userPassword(UtilToken("usr")));
  EXPECT_FALSE(cfg.userPassword(UtilToken("other")));
}

}  // namespace
