// The stream keys in live.json: protected on disk under the per-user wrapping key, read leniently, and the
// wrapping key kept in the keyring (a fake here) or in a key file of the user's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "stream/key_vault.h"
#include "stream/keys.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

// The desktop's keyring, kept across starts of the program: the one item it holds, and a gate that holds every
// lookup back until the keyring answers (a keyring locked at login waits for the operator's password).
struct FakeDesktop {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> item;
  bool answering = true;
  int lookups = 0;

  void answer() {
    std::lock_guard lock(mutex);
    answering = true;
    changed.notify_all();
  }
  void hold() {
    std::lock_guard lock(mutex);
    answering = false;
  }
};

class FakeKeyring : public Keyring {
 public:
  // `reachable` false: there is no keyring on this desktop at all, and it says so at once.
  FakeKeyring(std::shared_ptr<FakeDesktop> desktop, bool reachable) : desktop_(std::move(desktop)), reachable_(reachable) {}
  Answer lookup() override {
    std::unique_lock lock(desktop_->mutex);
    ++desktop_->lookups;
    desktop_->changed.wait(lock, [&] { return desktop_->answering; });
    if (!reachable_) return {};
    return {true, desktop_->item};
  }
  bool store(const std::string& key, std::chrono::milliseconds) override {
    std::lock_guard lock(desktop_->mutex);
    if (!reachable_ || !desktop_->answering) return false;
    desktop_->item = key;
    return true;
  }

 private:
  std::shared_ptr<FakeDesktop> desktop_;
  bool reachable_;
};

struct KeysFixture : ::testing::Test {
  TempDir dir;
  fs::path data = dir.path / "data";
  fs::path key_file = dir.path / "config" / "org.mirevalt.app" / "stream-keys.key";
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::unique_ptr<KeyVault> vault;

  void SetUp() override {
    fs::create_directories(data);
    vault = make_vault(false);
  }
  // Lets every lookup still held end, so no lookup outlives the test.
  void TearDown() override { desktop->answer(); }
  // A new start of the program on the same desktop. When the keyring is answering, waits (10 s at most) until
  // the vault has its answer, as it has at start on an idle computer.
  std::unique_ptr<KeyVault> make_vault(bool keyring_reachable) {
    auto next = std::make_unique<KeyVault>(std::make_unique<FakeKeyring>(desktop, keyring_reachable), key_file);
    bool answering;
    {
      std::lock_guard lock(desktop->mutex);
      answering = desktop->answering;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (answering && next->known().keyring_waiting) {
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "the answering keyring's answer did not reach the vault within 10 s";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return next;
  }
  Keys load() { return load_keys(data, *vault).keys; }
  std::string file() { return read_file(data / "live.json"); }
  // Waits (10 s at most) until the keys read as `want`; fails with what they last read.
  void wait_until_read(const std::string& want) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string seen;
    while ((seen = keys_json(load())) != want && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(seen, want) << "waited 10 s for the keys to read so";
  }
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
  std::string key = vault->make_key();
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
  const int earlier = desktop->lookups;
  vault = make_vault(true);
  save_keys(data, Keys{"yt", "", false, false}, *vault);
  EXPECT_TRUE(desktop->item);
  EXPECT_FALSE(fs::exists(key_file)) << "the keyring answered, so no key file";
  EXPECT_EQ(load().youtube, "yt");
  EXPECT_EQ(load().youtube, "yt");
  EXPECT_EQ(desktop->lookups, earlier + 1);

  // An existing keyring item wins over a key file.
  fs::create_directories(key_file.parent_path());
  write_file(key_file, std::string(32, 'x'));
  vault = make_vault(true);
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

// The keyring holds the wrapping key of the saved keys but does not answer at this start (locked at login):
// that is never "no keys". Whatever the view then sends, the saved keys stay, and they read once it answers.
TEST_F(KeysFixture, UnansweredKeyringNeverCostsTheSavedKeys) {
  const std::string saved_text = R"({"youtube":"yt-saved","facebook":"fb-saved","use_youtube":true,"use_facebook":true})";
  vault = make_vault(true);
  save_keys(data, Keys{"yt-saved", "fb-saved", true, true}, *vault);
  const std::string saved = file();

  desktop->hold();
  vault = make_vault(true);
  LoadedKeys seen = load_keys(data, *vault);
  EXPECT_EQ(loaded_keys_json(seen), R"({"youtube":"","facebook":"","use_youtube":true,"use_facebook":true,"unread":true})");
  const Keys edits[] = {seen.keys, Keys{}, Keys{"yt-typed", "", true, false}};
  for (const Keys& edit : edits) {
    try {
      save_keys(data, edit, *vault);
      ADD_FAILURE() << "saved " << keys_json(edit) << " over keys it could not read";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), kKeysUnread);
    }
  }
  EXPECT_EQ(file(), saved) << "a save replaced keys it could not read";
  EXPECT_FALSE(fs::exists(key_file)) << "a second wrapping key was made before the keyring answered";

  desktop->answer();
  wait_until_read(saved_text);
  vault = make_vault(true);
  EXPECT_EQ(keys_json(load()), saved_text);
}

// A key saved while the keyring has not answered (it holds an older wrapping key) reads at every later start,
// whether the keyring then answers at once or not at all, and so does each key saved at those starts.
TEST_F(KeysFixture, KeySavedWhileKeyringSlowReadsAtEveryLaterStart) {
  desktop->item = std::string(32, 'k');
  desktop->hold();
  vault = make_vault(true);
  save_keys(data, Keys{"yt-0", "", true, false}, *vault);
  EXPECT_EQ(load().youtube, "yt-0");

  const bool answers_at_start[] = {true, false, true, false};
  std::string last = "yt-0";
  for (size_t n = 1; n <= std::size(answers_at_start); ++n) {
    if (answers_at_start[n - 1]) desktop->answer();
    else desktop->hold();
    vault = make_vault(true);
    EXPECT_EQ(load().youtube, last) << "start " << n << (answers_at_start[n - 1] ? ", keyring answering" : ", keyring silent");
    last = "yt-" + std::to_string(n);
    save_keys(data, Keys{last, "", true, false}, *vault);
    EXPECT_EQ(load().youtube, last) << "start " << n;
  }
}

}  // namespace
