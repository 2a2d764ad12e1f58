#pragma once
// Every outside address the program talks to, and the key that signs data packs. Compiled-in defaults are
// the real services; tests hand in loopback stand-ins.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/scaled_time.h"

// One file of the listening model, fetched into the data folder's `auto` folder.
struct ModelFile {
  std::string name;         // file name in the `auto` folder and on the model server
  std::string label;        // shown to the operator while it downloads
  uint64_t size = 0;        // exact length in bytes
  std::string sha256;       // lower-case hexadecimal digest of the whole file
  std::optional<std::string> remote_name;  // its name on the model hub; absent: the model server only
};

// The two digests are build settings: they must equal what the model sources serve.
#ifndef MODEL_VOCAB_SHA256
#define MODEL_VOCAB_SHA256 "0000000000000000000000000000000000000000000000000000000000000000"
#endif
#ifndef MODEL_SHA256
#define MODEL_SHA256 "0000000000000000000000000000000000000000000000000000000000000000"
#endif

#ifndef MIREVALT_PACK_PUBLIC_KEY
#define MIREVALT_PACK_PUBLIC_KEY ""
#endif

struct Endpoints {
  std::string banidb = "https://api.banidb.com/v2";
  std::string data_server = "https://data.mirevalt.org/gurbani-data";
  std::string model_server = "https://data.mirevalt.org/gurbani-data/auto";
  std::string model_hub = "https://huggingface.co";
  std::string youtube_ingest = "rtmps://a.rtmps.youtube.com:443/live2";
  std::string facebook_ingest = "rtmps://live-api-s.facebook.com:443/rtmp";
  // Ed25519 public key of the data packs, standard base64 of the raw 32 bytes; a build setting. Empty until
  // the maker's key exists: every pack list then fails its check and the download uses BaniDB.
  std::string pack_public_key = MIREVALT_PACK_PUBLIC_KEY;
  // Extra trusted certificate authorities (PEM file); empty = the system's roots only.
  std::string extra_ca_file;
  // Tests shrink waits and request limits; the program keeps 1.0.
  double wait_scale = 1.0;   // retries, pauses, pacing and 429 waits
  double limit_scale = 1.0;  // the per-request time limits (30 s, 20 s, 600 s), and the local server's on its clients
  uint32_t banidb_per_minute = 90;
  // In the order they are checked and fetched.
  std::vector<ModelFile> model_files = {
      {"edge-vocab.json", "Letter list", 2658, MODEL_VOCAB_SHA256, "edge-vocab.json"},
      {"model.int8.onnx", "Kirtan listening model", 184311219, MODEL_SHA256, "model.int8.onnx"},
  };
};
