#pragma once
// Data-pack test helpers: gzip, a test Ed25519 key made here, a core on a fresh data folder that records
// its events, and the loopback HTTPS stand-in of the data server (tests/lib/data-server.mjs) as a child.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "state/core.h"
#include "support.h"

inline std::string gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(text.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string base64(const unsigned char* data, size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(size));
  out.resize(size_t(n));
  return out;
}

inline std::string url_safe(std::string text) {
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

// A fresh Ed25519 key pair.
struct SigningKey {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free};

  // Standard base64 of the raw 32-byte public key, as the program keeps it.
  std::string public_key() const {
    unsigned char raw[32];
    size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key.get(), raw, &size);
    return base64(raw, size);
  }
  std::string raw_signature(const std::string& bytes) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char sig[64];
    size_t size = sizeof sig;
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(ctx.get(), sig, &size, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return std::string(reinterpret_cast<char*>(sig), size);
  }
  // URL-safe base64 without padding: the text of manifest.sig.
  std::string sign(const std::string& bytes) const {
    std::string raw = raw_signature(bytes);
    return url_safe(base64(reinterpret_cast<const unsigned char*>(raw.data()), raw.size()));
  }
};

inline std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// The node stand-in, serving `root` under /gurbani-data/ and, given the corpus tool's `banidb/` folder, the
// BaniDB service under /v2/; its authority is made in its own folder.
class DataServer {
 public:
  explicit DataServer(const std::filesystem::path& root, const std::filesystem::path& banidb = {}) {
    std::filesystem::create_directories(root);
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
    const std::string script = std::string(SOURCE_DIR) + "/tests/lib/data-server.mjs";
    const std::string tls = (state_.path / "tls").string();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[1]);
      close(from_child[0]);
      if (banidb.empty()) execlp("node", "node", script.c_str(), "serve", root.c_str(), tls.c_str(), nullptr);
      else execlp("node", "node", script.c_str(), "serve", root.c_str(), tls.c_str(), banidb.c_str(), nullptr);
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    stdin_ = to_child[1];
    FILE* out = fdopen(from_child[0], "r");
    char line[128] = {};
    if (!out || !std::fgets(line, sizeof line, out) || std::sscanf(line, "listening %d", &port_) != 1) {
      if (out) std::fclose(out);
      stop();
      throw std::runtime_error("the data-server stand-in did not start (is node installed?)");
    }
    std::fclose(out);
    ca_file = tls + "/ca.pem";
    base = "https://127.0.0.1:" + std::to_string(port_) + "/gurbani-data";
    banidb_base = "https://127.0.0.1:" + std::to_string(port_) + "/v2";
    client_ = std::make_unique<HttpClient>(HttpClientConfig{.extra_ca_file = ca_file});
  }
  ~DataServer() { stop(); }

  // Fault rules per file name (see data-server.mjs).
  void faults(const nlohmann::json& rules) { control("/_control/faults", rules.dump()); }
  // Answers that replace a file for every request of that name: {name: {status} or {body}}.
  void answers(const nlohmann::json& answers) { control("/_control/answers", answers.dump()); }
  // Generated shabads first..last of `book`, each naming its neighbours; the book's search finds the last.
  void chain(const std::string& book, int64_t first, int64_t last) {
    control("/_control/chain", nlohmann::json{{"book", book}, {"first", first}, {"last", last}}.dump());
  }
  // {name, at (ms)} of every request for a file, in order.
  nlohmann::json requests() { return nlohmann::json::parse(control("/_control/requests", "")); }
  void reset() { control("/_control/reset", "{}"); }

  Endpoints endpoints() const {
    Endpoints e;
    e.data_server = base;
    e.banidb = "https://127.0.0.1:1/v2";  // closed: only packs can fill the database
    e.extra_ca_file = ca_file;
    e.wait_scale = 0.01;
    return e;
  }

  // BaniDB through the stand-in, paced at `per_minute` in a window of 60 s x `wait_scale`.
  Endpoints banidb_endpoints(uint32_t per_minute = 1000, double wait_scale = 0.01) const {
    Endpoints e = endpoints();
    e.banidb = banidb_base;
    e.banidb_per_minute = per_minute;
    e.wait_scale = wait_scale;
    return e;
  }

  std::string ca_file, base, banidb_base;

 private:
  std::string control(const std::string& path, const std::string& body) {
    HttpRequest request{.url = "https://127.0.0.1:" + std::to_string(port_) + path, .method = body.empty() ? "GET" : "POST",
                        .headers = {{"content-type", "application/json"}}, .body = body};
    return client_->send(request).body;
  }
  void stop() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  TempDir state_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  std::unique_ptr<HttpClient> client_;
};

// Records events and lets a test act on each one as it is emitted, on the emitting thread.
class HookShell : public TestShell {
 public:
  using TestShell::TestShell;
  void emit(const std::string& event, const std::string& payload) override {
    TestShell::emit(event, payload);
    if (hook) hook(event, payload);
  }
  std::function<void(const std::string&, const std::string&)> hook;
};

// A core on a fresh data folder (no server, no timed messages) that records its events.
struct PackCore {
  explicit PackCore(Endpoints endpoints = {}, std::shared_ptr<Runtime> runtime = nullptr) {
    shell = std::make_shared<HookShell>(home.path);
    core = init_state(shell, StartOptions{.runtime = std::move(runtime), .endpoints = std::move(endpoints)});
    shell->take_events();
  }
  ~PackCore() { core->runtime->stop(); }

  // The `sync` payloads since the last look.
  std::vector<nlohmann::json> sync_events() {
    std::vector<nlohmann::json> out;
    for (auto& [event, payload] : shell->take_events())
      if (event == "sync") out.push_back(nlohmann::json::parse(payload));
    return out;
  }
  int64_t count(const std::string& sql) {
    auto db = core->db.lock();
    Query q = (*db)->query(sql);
    return q.step() ? q.int64(0) : -1;
  }

  TempDir home;
  std::shared_ptr<HookShell> shell;
  std::shared_ptr<Core> core;
};
