#pragma once
// Every outside address the program talks to, and the key that signs data packs. Compiled-in defaults are
// the real services; tests hand in loopback stand-ins.
#include <cstdint>
#include <string>

struct Endpoints {
  std::string banidb = "https://api.banidb.com/v2";
  std::string data_server = "https://data.mirevalt.org/gurbani-data";
  std::string model_server = "https://data.mirevalt.org/gurbani-data/auto";
  std::string model_hub = "https://huggingface.co";
  std::string youtube_ingest = "rtmps://a.rtmps.youtube.com:443/live2";
  std::string facebook_ingest = "rtmps://live-api-s.facebook.com:443/rtmp";
  // Ed25519 public key of the data packs, base64 of the raw 32 bytes.
  std::string pack_public_key = "";
  // Extra trusted certificate authorities (PEM file); empty = the system's roots only.
  std::string extra_ca_file;
  // Multipliers of the fixed waits and time limits, so tests can shorten them; 1.0 in the program.
  double wait_scale = 1.0;
  double limit_scale = 1.0;
  // BaniDB requests per minute, below the service's limit of 100 per address.
  uint32_t banidb_per_minute = 90;
};
