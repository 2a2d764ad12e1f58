#pragma once
// The operator's own pictures and fonts: plain files in the folder `media` of the data folder, with a folder
// `removed` inside it for the files taken away. The look refers to them by file name only.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// 1 to 119 bytes of ASCII letters, digits, "-", "." and "_", not beginning with ".".
bool is_media_name(std::string_view name);
std::string media_content_type(std::string_view name);

// A safe stem and a lower-case extension of a picture or font, made from the picked file's name.
struct MediaStem {
  std::string stem;
  std::string ext;
};
// `x_name` is the percent-encoded header value (null when the header is missing). None: not a picture or font.
std::optional<MediaStem> media_stem(const std::string* x_name);

// Each throws std::runtime_error with the operating system's text on a failed step.
// Stores the bytes under the first free name stem.ext, stem-2.ext, ... and answers it. The name is taken in
// the same step that makes the file, and only a completely written file ever carries it.
std::string save_media(const std::filesystem::path& dir, const MediaStem& stem, std::span<const uint8_t> bytes);
// Moves the file into `removed`; a file already there under that name is kept and this one gets a free name.
void remove_media(const std::filesystem::path& dir, const std::string& name);
// Plain files with valid names as [{name, kind, size}], sorted by name; empty when the folder cannot be read.
nlohmann::json list_media(const std::filesystem::path& dir);
// The whole content of a plain file of that name; never follows a symbolic link. None on any failure.
std::optional<std::string> read_media_file(const std::filesystem::path& dir, std::string_view name);
// The same, for files up to `max_bytes`: the content, or the reason as the operator reads it (the
// system's text, "That file is too large." or "That is not a plain file.").
struct MediaReadFailure {
  std::string reason;
};
std::variant<std::string, MediaReadFailure> read_media_limited(const std::filesystem::path& dir, std::string_view name,
                                                               size_t max_bytes);
