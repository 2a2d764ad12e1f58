// Build step: packs files with Brotli into a C++ table (see src/shell/embedded.h).
//   embed-files LIST OUT.cpp OUT.h NAME
// LIST holds one file per line: its key ("/" and its path below the table's folder), a tab, its path on disk.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string pack(const std::string& data) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli failed");
  out.resize(size);
  return out;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: embed-files LIST OUT.cpp OUT.h NAME\n";
    return 2;
  }
  const std::string name = argv[4];
  try {
    std::map<std::string, std::string> files;  // key -> path, sorted as the lookup expects
    std::istringstream list(read_file(argv[1]));
    for (std::string line; std::getline(list, line);) {
      if (line.empty()) continue;
      auto tab = line.find('\t');
      if (tab == std::string::npos || line[0] != '/') throw std::runtime_error("bad list line: " + line);
      if (!files.emplace(line.substr(0, tab), line.substr(tab + 1)).second)
        throw std::runtime_error("key given twice: " + line.substr(0, tab));
    }

    std::ostringstream cpp;
    cpp << "// Made by embed-files from " << argv[1] << "; do not edit.\n"
        << "#include \"embedded/" << name << ".h\"\n\nnamespace {\n";
    std::ostringstream rows;
    int index = 0;
    for (const auto& [key, path] : files) {
      std::string data = read_file(path);
      std::string packed = pack(data);
      cpp << "const uint8_t f" << index << "[] = {";
      for (size_t i = 0; i < packed.size(); ++i) {
        if (i % 24 == 0) cpp << "\n";
        cpp << unsigned(static_cast<uint8_t>(packed[i])) << ",";
      }
      cpp << "};\n";
      std::string quoted;
      for (char c : key) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
      }
      rows << "    {\"" << quoted << "\", f" << index << ", sizeof f" << index << ", " << data.size() << "},\n";
      ++index;
    }
    if (files.empty()) {
      cpp << "}  // namespace\n\nEmbeddedTable embedded_" << name << "() { return {}; }\n";
    } else {
      cpp << "const EmbeddedFile kRows[] = {\n"
          << rows.str() << "};\n}  // namespace\n\n"
          << "EmbeddedTable embedded_" << name << "() { return kRows; }\n";
    }
    write_file(argv[2], cpp.str());
    write_file(argv[3],
               "#pragma once\n#include \"shell/embedded.h\"\n\n// Made by embed-files.\nEmbeddedTable embedded_" +
                   name + "();\n");
  } catch (const std::exception& e) {
    std::cerr << "embed-files: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
