#pragma once
// AMF0, the value format of RTMP commands and metadata: the encoders this program writes and a decoder for
// what servers answer. Decoding is defensive: nesting is capped and a failure keeps what came before it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The containers below hold types completed further down, which std::vector allows; a std::pair member would
// need Amf0Value complete where the pair is named.
struct Amf0Value;
struct Amf0Property;

struct Amf0Null {};
struct Amf0Object {
  std::vector<Amf0Property> properties;  // in the order received, duplicates kept
};
struct Amf0StrictArray {
  std::vector<Amf0Value> values;
};

struct Amf0Value {
  std::variant<double, bool, std::string, Amf0Object, Amf0Null, Amf0StrictArray> v;
};

struct Amf0Property {
  std::string name;
  Amf0Value value;
};

using AmfBytes = std::vector<uint8_t>;

// Deeper nesting than this decodes as a failure, so a hostile server cannot exhaust the stack.
inline constexpr int kAmf0MaxDepth = 32;

// Each answers one encoded value.
AmfBytes amf0_number(double value);
AmfBytes amf0_boolean(bool value);
AmfBytes amf0_string(std::string_view text);
AmfBytes amf0_null();
// A property for the object encoders: the key and its value already encoded.
using Amf0EncodedProperty = std::pair<std::string, AmfBytes>;
AmfBytes amf0_object(const std::array<Amf0EncodedProperty, 4>& properties);
AmfBytes amf0_ecma_array(const std::array<Amf0EncodedProperty, 11>& properties);
AmfBytes amf0_properties(const Amf0EncodedProperty* properties, size_t count);
// Values one after another, as a message payload.
AmfBytes amf0_concat(std::initializer_list<AmfBytes> values);

// Decoders: each advances `pos` past what it read; none on failure.
std::optional<Amf0Value> amf0_decode_value(std::string_view payload, size_t& pos, int depth = 0);
std::optional<std::string> amf0_decode_string(std::string_view payload, size_t& pos);
std::optional<std::vector<Amf0Property>> amf0_decode_properties(std::string_view payload, size_t& pos,
                                                                int depth = 0);
// Values until the end or the first failure; what came before a failure is kept.
std::vector<Amf0Value> amf0_decode_all(std::string_view payload);

// The value of the first property named `key` of an object; none for any other value.
const Amf0Value* find_property(const Amf0Value& value, std::string_view key);

inline const std::string* amf0_as_string(const Amf0Value& value) { return std::get_if<std::string>(&value.v); }
inline const double* amf0_as_number(const Amf0Value& value) { return std::get_if<double>(&value.v); }
// A number as an unsigned 32-bit value: negative and NaN give 0, large values saturate, fractions are cut.
uint32_t amf0_to_u32(double value);
