// The pack list reader and its signature check.
#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "packs/manifest.h"
#include "packs_fixture.h"

namespace {

// A file record without the optional `verses` field.
const char* kFile = R"({"file":"packs/base.json.gz","size":12,"sha256":"ab"})";

// Joins raw JSON text instead of building a JSON object, so that tests can pass repeated keys,
// wrong types and exact number spellings that an object would not keep.
std::string manifest_with(const std::string& base, const std::string& sources = "{}") {
  return R"({"format":1,"base":)" + base + R"(,"sources":)" + sources + "}";
}

// Each record may be an object with named fields or an array in field order: format, base, sources
// for the manifest, and file, size, sha256, verses for a file.
TEST(ReadManifest, ReadsRecordsInBothForms) {
  // White space around the document is allowed. D is an array of three elements, so its verse
  // count may be left out there too.
  Manifest m = read_manifest(" \n" + manifest_with(kFile, R"({"G":{"file":"G","size":5,"sha256":"x","verses":9},"D":["D",6,"y"]})") + "\r\n");
  EXPECT_EQ(m.format, 1u);
  EXPECT_EQ(m.base.file, "packs/base.json.gz");
  EXPECT_EQ(m.base.size, 12u);
  // An absent verse count reads as 0.
  EXPECT_EQ(m.base.verses, 0u);
  ASSERT_EQ(m.sources.size(), 2u);
  EXPECT_EQ(m.sources["G"].verses, 9u);
  EXPECT_EQ(m.sources["D"].size, 6u);
  EXPECT_EQ(m.sources["D"].sha256, "y");

  Manifest array = read_manifest(R"([2,["b",1,"c",4],{}])");
  EXPECT_EQ(array.format, 2u);  // read; the callers refuse it
  EXPECT_EQ(array.base.verses, 4u);

  // Unknown fields are skipped together with their nested values.
  Manifest extra = read_manifest(R"({"comment":{"any":[1,2]},"format":1,"base":)" + std::string(kFile) + R"(,"sources":{}})");
  EXPECT_TRUE(extra.sources.empty());

  // A repeated source name is no error and the later record wins, unlike a repeated field of a
  // record, which is refused below.
  Manifest repeated = read_manifest(manifest_with(kFile, R"({"G":["first",1,"a"],"G":["later",2,"b"]})"));
  EXPECT_EQ(repeated.sources["G"].file, "later");
}

// The reader stops at the first fault in text order, which decides the message. With {"base":{}}
// the complaint is about `file`, because base is read before the absent format can be noticed.
// 4294967296 is one more than a u32 holds, and it is reported before the empty base after it.
TEST(ReadManifest, RefusesWithTheReadersSentence) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {manifest_with(R"({"file":"a","size":-1,"sha256":"b"})"), "invalid value: integer `-1`, expected u64"},
      {manifest_with(R"({"file":"a","size":12.0,"sha256":"b"})"), "invalid type: floating point `12.0`, expected u64"},
      {manifest_with(R"({"file":"a","size":"12","sha256":"b"})"), "invalid type: string \"12\", expected u64"},
      {manifest_with(R"({"file":"a","size":12})"), "missing field `sha256`"},
      {manifest_with(R"({"file":"a","size":1,"size":2,"sha256":"b"})"), "duplicate field `size`"},
      {R"({"format":1,"format":1,"base":{},"sources":{}})", "duplicate field `format`"},
      {R"({"format":1,"base":)" + std::string(kFile) + "}", "missing field `sources`"},
      {R"({"base":{}})", "missing field `file`"},
      {R"({})", "missing field `format`"},
      {R"({"format":4294967296,"base":{},"sources":{}})", "expected u32"},
      {manifest_with(kFile, "[]"), "invalid type: sequence, expected a map"},
      {R"([1,["a",1,"b"]])", "invalid length 2, expected struct Manifest with 3 elements"},
      {manifest_with(R"(["a",1])"), "invalid length 2, expected struct File with 4 elements"},
      {manifest_with(R"(["a",1,"b",2,3])"), "trailing characters"},
      {manifest_with(kFile) + " x", "trailing characters"},
      {"\xEF\xBB\xBF" + manifest_with(kFile), "expected value"},
  };
  for (const auto& [text, expected] : cases) {
    try {
      read_manifest(text);
      // Reached only if the reader accepted the text; without this line such a case would pass
      // unnoticed.
      ADD_FAILURE() << "read: " << text;
    } catch (const json_read::ReadError& e) {
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << text << "\n  gave: " << e.what();
      // Every refusal also gives its position.
      EXPECT_NE(std::string(e.what()).find(" at line "), std::string::npos) << e.what();
    }
  }
}

// Text that decodes to a valid signature is not enough: the 86 characters must be the one
// canonical spelling. Only white space around them is tolerated.
TEST(ManifestSignature, OnlyTheExactFormVerifies) {
  SigningKey key;
  const std::string manifest = manifest_with(kFile);
  const std::string good = key.sign(manifest);
  // 64 bytes are 21 groups of three and one byte over: 84 characters plus 2, once the padding is
  // removed.
  ASSERT_EQ(good.size(), 86u);
  const std::string pub = key.public_key();

  // The signature with S replaced by S + L: the same equation, a scalar that is not canonical.
  std::string raw = key.raw_signature(manifest);
  // The group order L, lowest byte first, in the same byte order as S in the signature.
  static const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
  unsigned carry = 0;
  // Adds L to the second half of the signature, which is S; the first 32 bytes stay. For example
  // 0xff + 0xed = 0x1ec leaves 0xec and carries 1. S is below L, so the sum fits in 32 bytes and
  // no carry is lost. The cast matters because char may be signed.
  for (int i = 0; i < 32; ++i) {
    unsigned sum = static_cast<unsigned char>(raw[32 + i]) + order[i] + carry;
    raw[32 + i] = char(sum & 0xff);
    carry = sum >> 8;
  }
  const std::string s_plus_l = url_safe(base64(reinterpret_cast<const unsigned char*>(raw.data()), raw.size()));

  // The last character carries 4 unused bits: setting one keeps the decoded bytes and breaks the form.
  std::string stray_bits = good;
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // 85 characters carry 510 of the 512 bits, so the last one has 2 real bits and its index is 0,
  // 16, 32 or 48. Flipping the lowest bit turns A into B or Q into R.
  stray_bits.back() = alphabet[alphabet.find(good.back()) ^ 1];

  // The key is new on each run, so the signature may contain neither - nor _. Both spellings are
  // then equal and the case must verify, which is why its expectation is computed.
  std::string standard = good;
  for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
  std::string changed = manifest;
  // Overwrites the brace that closes `sources`; the signature covers the exact bytes.
  changed[changed.size() - 2] = ' ';

  struct Case {
    const char* name;
    std::string manifest, signature, key;
    bool valid;
  };
  // Keys are held to an exact form as well. 31 and 32 bytes both encode to 44 characters, so the
  // 31-byte case passes a check of text length alone and must fail on the decoded size.
  const Case cases[] = {
      {"as made", manifest, good, pub, true},
      {"with a final line break", manifest, good + "\n", pub, true},
      {"with spaces and a no-break space around", manifest, " \t" + good + "\xC2\xA0\r\n", pub, true},
      {"with == appended", manifest, good + "==", pub, false},
      {"standard alphabet", manifest, standard, pub, standard == good},
      {"85 characters", manifest, good.substr(0, 85), pub, false},
      {"87 characters", manifest, good + "A", pub, false},
      {"empty", manifest, "", pub, false},
      {"white space inside", manifest, good.substr(0, 40) + " " + good.substr(41), pub, false},
      {"not UTF-8", manifest, good.substr(0, 85) + "\xFF", pub, false},
      {"one manifest byte changed", changed, good, pub, false},
      {"S + L", manifest, s_plus_l, pub, false},
      {"stray trailing bits", manifest, stray_bits, pub, stray_bits == good},
      {"no key", manifest, good, "", false},
      {"key of 31 bytes", manifest, good, base64(reinterpret_cast<const unsigned char*>(pub.data()), 31), false},
      {"key without its =", manifest, good, pub.substr(0, 43), false},
      {"another key", manifest, good, SigningKey().public_key(), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(verify_manifest_signature(c.manifest, c.signature, c.key), c.valid) << c.name;
}

}  // namespace
