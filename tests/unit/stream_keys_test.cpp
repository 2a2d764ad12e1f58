// The stream keys in live.json: protected on disk under the per-user wrapping key, read leniently, and the
// wrapping key kept in the keyring (a fake here) or in a key file of the user's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "stream/key_vault.h"
#include "stream/keys.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

class FakeKeyring : public Keyring {
 public:
  explicit FakeKeyring(bool answers) : answers_(answers) {}
  Answer lookup(std::chrono::milliseconds) override {
    ++lookups;
    return {answers_, stored};
  }
  bool store(const std::string& key, std::chrono::milliseconds) override {
    if (!answers_) return false;
    stored = key;
    return true;
  }
  std::optional<std::string> stored;
  int lookups = 0;

 private:
  bool answers_;
};

struct KeysFixture : ::testing::Test {
  TempDir dir;
  fs::path data = dir.path / "data";
  fs::path key_file = dir.path / "config" / "org.mirevalt.app" / "stream-keys.key";
  FakeKeyring* keyring = nullptr;
  std::unique_ptr<KeyVault> vault;

  void SetUp() override {
    fs::create_directories(data);
    vault = make_vault(false);
  }
  std::unique_ptr<KeyVault> make_vault(bool keyring_answers) {
    auto fake = std::make_unique<FakeKeyring>(keyring_answers);
    keyring = fake.get();
    return std::make_unique<KeyVault>(std::move(fake), key_file);
  }
  Keys load() { return load_keys(data, *vault); }
  std::string file() { return read_file(data / "live.json"); }
};

std::string text(const Keys& k) { return keys_json(k); }

TEST_F(KeysFixture, LenientReading) {
  EXPECT_EQ(text(load()), R"({"youtube":"","facebook":"","use_youtube":false,"use_facebook":false})");
  const std::pair<const char*, const char*> cases[] = {
      {R"({"youtube":"yk","facebook":"fk","use_youtube":true,"use_facebook":false,"extra":[1]})",
       R"({"youtube":"yk","facebook":"fk","use_youtube":true,"use_facebook":false})"},
      {R"({"youtube":"yk","use_youtube":"yes"})", R"({"youtube":"","facebook":"","use_youtube":false,"use_facebook":false})"},
      {R"({"facebook":"only"})", R"({"youtube":"","facebook":"only","use_youtube":false,"use_facebook":false})"},
      {R"(["a","b",true])", R"({"youtube":"a","facebook":"b","use_youtube":true,"use_facebook":false})"},
      {R"({"youtube":"a","youtube":"b"})", R"({"youtube":"","facebook":"","use_youtube":false,"use_facebook":false})"},
      {"{\"youtube\":\"\xFF\"}", R"({"youtube":"","facebook":"","use_youtube":false,"use_facebook":false})"},
      {R"({"youtube":"a"} x)", R"({"youtube":"","facebook":"","use_youtube":false,"use_facebook":false})"},
  };
  for (const auto& [stored, read] : cases) {
    write_file(data / "live.json", stored);
    EXPECT_EQ(text(load()), read) << stored;
  }
}

TEST_F(KeysFixture, SavedProtectedTrimmedAndPrivate) {
  Keys k{" \t yt-key-1234\n", "\xE2\x80\x83" "fb key\xC2\xA0", true, false};
  save_keys(data, k, *vault);
  std::string stored = file();
  EXPECT_EQ(stored.find("yt-key-1234"), std::string::npos);
  EXPECT_EQ(stored.find("fb key"), std::string::npos);
  EXPECT_EQ(stored.rfind("{\n  \"youtube\": \"enc1:", 0), 0u) << stored;
  EXPECT_NE(stored.find("\",\n  \"use_youtube\": true,\n  \"use_facebook\": false\n}"), std::string::npos) << stored;
  EXPECT_NE(stored.back(), '\n');
  EXPECT_EQ(fs::status(data / "live.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(data / "live.json.tmp"));
  EXPECT_EQ(text(load()), R"({"youtube":"yt-key-1234","facebook":"fb key","use_youtube":true,"use_facebook":false})");

  // A fresh nonce per save: the same key is stored differently each time.
  save_keys(data, k, *vault);
  EXPECT_NE(file(), stored);

  // No keyring answered: the wrapping key is in a 0600 file in a 0700 folder, outside the data folder.
  EXPECT_EQ(fs::status(key_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(key_file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::file_size(key_file), 32u);

  // Empty keys are stored empty and need no wrapping key.
  save_keys(data, Keys{}, *vault);
  EXPECT_EQ(file(), "{\n  \"youtube\": \"\",\n  \"facebook\": \"\",\n  \"use_youtube\": false,\n  \"use_facebook\": false\n}");
}

TEST_F(KeysFixture, PlainFileReadThenProtected) {
  write_file(data / "live.json", R"({"youtube":"old-plain","facebook":"fb-plain","use_youtube":true,"use_facebook":true})");
  Keys k = load();
  EXPECT_EQ(k.youtube, "old-plain");
  save_keys(data, k, *vault);
  EXPECT_EQ(file().find("plain"), std::string::npos);
  EXPECT_EQ(load().facebook, "fb-plain");
}

TEST_F(KeysFixture, UnreadableProtectedValuesReadEmpty) {
  save_keys(data, Keys{"yt", "fb", false, false}, *vault);
  std::string stored = file();
  // Another wrapping key (another user, another computer): both keys read as empty, the flags stay.
  fs::remove(key_file);
  vault = make_vault(false);
  EXPECT_EQ(text(load()), R"({"youtube":"","facebook":"","use_youtube":false,"use_facebook":false})");

  vault = make_vault(false);
  std::string key = vault->key_for_saving();
  std::string good = protect_key("abc", "youtube", key);
  EXPECT_EQ(unprotect_key(good, "youtube", key), "abc");
  EXPECT_EQ(unprotect_key(good, "facebook", key), std::nullopt) << "the field name is bound to the value";
  std::string flipped = good;
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  EXPECT_EQ(unprotect_key(flipped, "youtube", key), std::nullopt);
  EXPECT_EQ(unprotect_key("enc1:not base64!", "youtube", key), std::nullopt);
  EXPECT_EQ(unprotect_key("enc1:", "youtube", key), std::nullopt);
  EXPECT_EQ(unprotect_key(good, "youtube", std::nullopt), std::nullopt);
}

TEST_F(KeysFixture, KeyringPreferredAndLookedUpOnce) {
  vault = make_vault(true);
  save_keys(data, Keys{"yt", "", false, false}, *vault);
  EXPECT_TRUE(keyring->stored);
  EXPECT_FALSE(fs::exists(key_file)) << "the keyring answered, so no key file";
  EXPECT_EQ(load().youtube, "yt");
  EXPECT_EQ(load().youtube, "yt");
  EXPECT_EQ(keyring->lookups, 1);

  // An existing keyring item wins over a key file.
  std::string item = *keyring->stored;
  auto next = std::make_unique<FakeKeyring>(true);
  next->stored = item;
  fs::create_directories(key_file.parent_path());
  write_file(key_file, std::string(32, 'x'));
  vault = std::make_unique<KeyVault>(std::move(next), key_file);
  EXPECT_EQ(load().youtube, "yt");
}

TEST_F(KeysFixture, UnwritableFolderRefusedWithSystemText) {
  write_file(dir.path / "not-a-folder", "");
  try {
    save_keys(dir.path / "not-a-folder", Keys{}, *vault);
    FAIL() << "saved into a file";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Not a directory");
  }
}

}  // namespace
