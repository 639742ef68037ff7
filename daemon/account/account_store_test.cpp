// The account store's own files: opening, the session file, the device key, the configuration
// list and the coming countries. No account service is involved.
#include <gtest/gtest.h>

#include <cerrno>

#include "app/core/base/base64.h"
#include "daemon/account/account.h"
#include "daemon/account/account_files.h"
#include "daemon/account/account_test_support.h"

namespace vexo::account {
namespace {

using testing::inode_of;
using testing::mode_of;
using testing::put_file;
using testing::read_file;
using testing::TempDir;
using testing::tree;

// Nothing listens there; these tests never reach the service.
api::Client unused_client() {
  return api::Client("https://127.0.0.1:1", std::string(64, '0'));
}

class AccountStore : public ::testing::Test {
 protected:
  std::filesystem::path state() const { return dir_.path() / "state"; }
  std::shared_ptr<Account> open() const { return Account::open(state(), unused_client()); }
  void make_state() const { std::filesystem::create_directories(state()); }

  TempDir dir_;
};

const Session kSession{"VEXO 1234 5678 9012 3456", "secret-token", "10.64.0.7", 1700000000};

TEST_F(AccountStore, OpensSignedOutWithoutFilesAndWritesNothing) {
  auto account = open();
  EXPECT_EQ(account->session(), std::nullopt);
  EXPECT_EQ(account->coming(), std::nullopt);
  EXPECT_TRUE(account->configs().empty());
  EXPECT_FALSE(std::filesystem::exists(state()));
}

TEST_F(AccountStore, SaveWritesTheFileExactlyAndPrivately) {
  make_state();
  std::filesystem::permissions(state(), std::filesystem::perms(0755));
  auto account = open();
  ASSERT_TRUE(account->save(kSession));
  EXPECT_EQ(read_file(state() / "account"),
            "number=VEXO 1234 5678 9012 3456\ntoken=secret-token\npaid_until=1700000000\n"
            "address=10.64.0.7\n");
  EXPECT_EQ(mode_of(state() / "account"), 0600);
  EXPECT_EQ(mode_of(state()), 0700);
  EXPECT_FALSE(std::filesystem::exists(state() / "account.new"));
  EXPECT_EQ(account->session(), kSession);
  EXPECT_EQ(open()->session(), kSession);
}

TEST_F(AccountStore, SaveReplacesTheFileByRename) {
  auto account = open();
  ASSERT_TRUE(account->save(kSession));
  const auto before = inode_of(state() / "account");
  auto later = kSession;
  later.paid_until = 1800000000;
  ASSERT_TRUE(account->save(later));
  EXPECT_NE(inode_of(state() / "account"), before);  // a new file took the old one's place
  EXPECT_EQ(open()->session(), later);
}

TEST_F(AccountStore, FailedSaveKeepsTheSessionInMemory) {
  auto account = open();
  ASSERT_TRUE(account->save(kSession));
  std::filesystem::remove(state() / "account");
  std::filesystem::create_directories(state() / "account" / "blocker");
  auto later = kSession;
  later.token = "other";
  auto saved = account->save(later);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("cannot save " + (state() / "account").string() + ": "))
      << saved.error();
  EXPECT_EQ(saved.error().find("other"), std::string::npos);
  EXPECT_EQ(account->session(), kSession);
  EXPECT_FALSE(std::filesystem::exists(state() / "account.new"));
}

TEST_F(AccountStore, SaveRefusesValuesThatWouldAddLines) {
  auto account = open();
  auto bad = kSession;
  bad.number = "1234\ntoken=injected";
  EXPECT_FALSE(account->save(bad));
  EXPECT_EQ(account->session(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(state() / "account"));
}

TEST_F(AccountStore, MakeDirFailureIsReported) {
  put_file(dir_.path() / "state", "a file where the folder should be");
  auto saved = open()->save(kSession);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("cannot create ")) << saved.error();
}

TEST_F(AccountStore, UnusableFilesLeaveItSignedOutAndUntouched) {
  make_state();
  const std::string cases[] = {
      "number=n\ntoken=t\npaid_until=5\n",                // no address
      "number=n\ntoken=t\npaid_until=-5\naddress=a\n",    // bad time
      "number=\xff\ntoken=t\npaid_until=5\naddress=a\n",  // not UTF-8
  };
  for (const auto& text : cases) {
    put_file(state() / "account", text);
    EXPECT_EQ(open()->session(), std::nullopt) << text;
    EXPECT_EQ(read_file(state() / "account"), text);
  }
}

TEST_F(AccountStore, FoldersInPlaceOfFilesAreUnusableNotFatal) {
  for (const char* name : {"account", "coming.json", "device.key"}) {
    std::filesystem::create_directories(state() / name);
  }
  auto account = open();
  EXPECT_EQ(account->session(), std::nullopt);
  EXPECT_EQ(account->coming(), std::nullopt);
  auto keys = account->keys();
  ASSERT_FALSE(keys);
  EXPECT_TRUE(keys.error().starts_with("cannot write " + (state() / "device.key").string()))
      << keys.error();
}

TEST_F(AccountStore, ForgetKeepsTheDeviceKeyAndComingCountries) {
  make_state();
  put_file(state() / "coming.json", "[{\"code\":\"NO\",\"name\":\"Norway\"}]\n");
  auto account = open();
  ASSERT_TRUE(account->save(kSession));
  auto keys = account->keys();
  ASSERT_TRUE(keys);
  std::filesystem::create_directories(state() / "servers" / "sub");
  put_file(state() / "servers" / "a.conf", "x");
  put_file(state() / "account.new", "left by a crash");
  account->forget();
  EXPECT_EQ(account->session(), std::nullopt);
  EXPECT_EQ(tree(state()), (std::set<std::string>{"coming.json", "device.key"}));
  ASSERT_TRUE(account->coming());
  EXPECT_EQ(account->coming()->size(), 1u);
  auto again = account->keys();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->public_key, keys->public_key);
}

TEST_F(AccountStore, FirstKeysMakesAPrivateKeyFile) {
  auto account = open();
  auto keys = account->keys();
  ASSERT_TRUE(keys);
  const auto text = read_file(state() / "device.key");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 44u);
  EXPECT_EQ(*text, keys->private_key);
  EXPECT_EQ(mode_of(state() / "device.key"), 0600);
  EXPECT_EQ(mode_of(state()), 0700);
  auto bytes = api::base64_decode(*text);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 32u);
  EXPECT_EQ(x25519_public_key(bytes->data()), keys->public_key);
  auto again = account->keys();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->private_key, keys->private_key);
  EXPECT_EQ(again->public_key, keys->public_key);
}

TEST_F(AccountStore, KeyFileWithSurroundingSpaceIsUsedAsIs) {
  make_state();
  const std::string key = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
  put_file(state() / "device.key", "  " + key + "\n");
  auto keys = open()->keys();
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->private_key, key);
  EXPECT_EQ(read_file(state() / "device.key"), "  " + key + "\n");  // not rewritten
}

TEST_F(AccountStore, KeyWithSpaceInsideGivesItsPlainEncoding) {
  make_state();
  const std::string key = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
  put_file(state() / "device.key", key.substr(0, 20) + "\n" + key.substr(20));
  auto keys = open()->keys();
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->private_key, key);
}

TEST_F(AccountStore, UnusableKeyFileIsReplacedWithoutError) {
  make_state();
  const std::string cases[] = {
      "not base64 at all",
      api::base64_encode(std::string(31, 'k')),
      api::base64_encode(std::string(33, 'k')),
      "",
      "\xff\xfe",
  };
  for (const auto& text : cases) {
    put_file(state() / "device.key", text);
    auto keys = open()->keys();
    ASSERT_TRUE(keys) << text;
    EXPECT_EQ(read_file(state() / "device.key"), keys->private_key);
    EXPECT_EQ(keys->private_key.size(), 44u);
  }
}

TEST_F(AccountStore, ReplaceKeysMakesADifferentKey) {
  auto account = open();
  auto first = account->keys();
  auto second = account->replace_keys();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first->public_key, second->public_key);
  EXPECT_EQ(read_file(state() / "device.key"), second->private_key);
}

/// The death test's child runs the fixture again, with a scratch folder of its own, and ends
/// without its destructors: the failing source removes that folder just before the end.
std::filesystem::path child_scratch;

int failing_random(uint8_t*, size_t) {
  std::error_code ec;
  if (!child_scratch.empty()) std::filesystem::remove_all(child_scratch, ec);
  return EIO;
}

TEST_F(AccountStore, FailingRandomSourceEndsTheDaemon) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto account = open();
  EXPECT_EXIT(
      {
        child_scratch = dir_.path();
        ScopedRandomSource failing(&failing_random);
        static_cast<void>(account->replace_keys());
      },
      ::testing::ExitedWithCode(101), "^vexo-daemon: system randomness");
  EXPECT_FALSE(std::filesystem::exists(state() / "device.key"));
}

TEST_F(AccountStore, ConfigsListsConfFilesSortedOnlyWhileSignedIn) {
  make_state();
  const auto servers = state() / "servers";
  std::filesystem::create_directories(servers / "dir.conf");
  for (const char* name : {"b.conf", "a.conf", "a.b.conf", ".conf", "c.CONF", "d.conf.bak", "e"}) {
    put_file(servers / name, "x");
  }
  auto account = open();
  EXPECT_TRUE(account->configs().empty());
  ASSERT_TRUE(account->save(kSession));
  const std::vector<std::filesystem::path> expected = {servers / "a.b.conf", servers / "a.conf",
                                                       servers / "b.conf", servers / "dir.conf"};
  EXPECT_EQ(account->configs(), expected);
}

TEST_F(AccountStore, ComingCountriesAreReadFilteredAtOpen) {
  make_state();
  put_file(state() / "coming.json",
           "  [{\"code\":\"NO\",\"name\":\"Norway\"},{\"code\":\"fi\",\"name\":\"Finland\"},"
           "{\"code\":\"NO\",\"name\":\"Again\"},[\"DK\",\"Denmark\"]]\n\n");
  auto coming = open()->coming();
  ASSERT_TRUE(coming);
  EXPECT_EQ(*coming, (std::vector<ipc::Country>{{"NO", "Norway"}, {"DK", "Denmark"}}));
  for (const char* bad : {"[{\"code\":\"NO\"}]", "{}", "not json", "[] []"}) {
    put_file(state() / "coming.json", bad);
    EXPECT_EQ(open()->coming(), std::nullopt) << bad;
  }
  put_file(state() / "coming.json", "[]\n");
  EXPECT_EQ(open()->coming(), std::vector<ipc::Country>{});
}

}  // namespace
}  // namespace vexo::account
