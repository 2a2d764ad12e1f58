#pragma once
// Every outside address the program talks to, and the key that signs data packs. Compiled-in defaults are
// the real services; tests hand in loopback stand-ins and shorter waits.
#include <chrono>
#include <string>

#ifndef MIREVALT_PACK_PUBLIC_KEY
#define MIREVALT_PACK_PUBLIC_KEY ""
#endif

struct Endpoints {
  std::string banidb = "https://api.banidb.com/v2";
  std::string data_server = "https://data.mirevalt.org/gurbani-data";
  std::string model_server = "https://data.mirevalt.org/gurbani-data/auto";
  std::string model_hub = "https://huggingface.co";
  std::string youtube_ingest = "rtmp://a.rtmp.youtube.com/live2";
  std::string facebook_ingest = "rtmps://live-api-s.facebook.com:443/rtmp";
  // Ed25519 public key of the data packs, standard base64 of the raw 32 bytes; a build setting. Empty until
  // the maker's key exists: every pack list then fails its check and the download uses BaniDB.
  std::string pack_public_key = MIREVALT_PACK_PUBLIC_KEY;
  // Extra trusted certificate authorities (PEM file); empty = the system's roots only.
  std::string extra_ca_file;
  // Multiplies every wait between attempts, pause and pacing window.
  double wait_scale = 1.0;
  // Multiplies every request time limit.
  double limit_scale = 1.0;
  // Requests a minute the BaniDB client allows itself.
  unsigned banidb_per_minute = 90;
};

inline std::chrono::milliseconds scaled(std::chrono::milliseconds base, double scale) {
  return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(base.count()) * scale));
}
