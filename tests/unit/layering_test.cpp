// Includes point only down the layers: every `#include "…"` under src/ must be allowed by src/layers.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace fs = std::filesystem;

namespace {

// `order` holds the modules as the rows list them, and the position decides what counts as below.
// `allowed` maps a module to the ones it may include.
struct Layers {
  std::vector<std::string> order;  // top first
  std::map<std::string, std::vector<std::string>> allowed;
};

// The first word of a row is the module, the others are what it may include. A table that cannot
// be read is recorded as a fault and yields no modules, so every source file is then reported too.
Layers read_layers(const fs::path& table, std::vector<std::string>& faults) {
  Layers layers;
  std::ifstream in(table);
  if (!in) faults.push_back(table.string() + ": cannot be read");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string module, lower;
    words >> module;
    // A line of nothing but spaces is not empty, yet holds no word.
    if (module.empty()) continue;
    layers.order.push_back(module);
    while (words >> lower) layers.allowed[module].push_back(lower);
  }
  // A row may name only modules of rows below it, so the table itself has no cycle.
  for (size_t i = 0; i < layers.order.size(); ++i)
    for (const auto& lower : layers.allowed[layers.order[i]]) {
      auto at = std::find(layers.order.begin(), layers.order.end(), lower);
      // Faulty when the name is in no row, or in this row or one above. With "base top" in the
      // fourth row, top is at index 0 and base at 3, so 0 <= 3 reports it.
      if (at == layers.order.end() || size_t(at - layers.order.begin()) <= i)
        faults.push_back("layers.txt: " + layers.order[i] + " may include " + lower + ", which is not below it");
    }
  return layers;
}

// The module a path under src/ belongs to: the longest module name that is a folder prefix of it.
std::string module_of(const Layers& layers, const std::string& path) {
  // For "low/inner/c.h" both "low" and "low/inner" match and the longer wins. The slash test keeps
  // "lowest/x.h" out of "low". The result is empty when no module fits.
  std::string best;
  for (const auto& m : layers.order)
    if (path.size() > m.size() && path.compare(0, m.size(), m) == 0 && path[m.size()] == '/' &&
        m.size() > best.size())
      best = m;
  return best;
}

// One line per include the table does not allow, and per source file outside every module.
std::vector<std::string> layering_faults(const fs::path& src) {
  std::vector<std::string> faults;
  Layers layers = read_layers(src / "layers.txt", faults);
  // Matches quoted includes only, and group 1 is the path between the quotes. Includes in angle
  // brackets are ignored.
  static const std::regex kInclude(R"(^\s*#\s*include\s+"([^"]+)\")");
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(src))
    if (entry.is_regular_file() && (entry.path().extension() == ".h" || entry.path().extension() == ".cpp"))
      files.push_back(entry.path());
  // Directory iteration has no fixed order; sorting keeps the report the same from run to run.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::string rel = fs::relative(file, src).generic_string();
    std::string from = module_of(layers, rel);
    if (from.empty()) {
      faults.push_back(rel + ": not in any module of layers.txt");
      continue;
    }
    // operator[] adds an empty list for a module that names no others, so such a module may
    // include only its own files.
    const auto& allowed = layers.allowed[from];
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, kInclude)) continue;
      // The path is taken as written, relative to src. A bare file name like "b.h" belongs to no
      // module and is reported, even when the file lies in the same folder.
      std::string to = module_of(layers, m[1].str());
      if (to == from || (!to.empty() && std::find(allowed.begin(), allowed.end(), to) != allowed.end())) continue;
      faults.push_back(rel + ":" + std::to_string(number) + ": " + from + " may not include \"" + m[1].str() + "\"");
    }
  }
  return faults;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace

TEST(Layering, EveryIncludeUnderSrcPointsDown) {
  // The directory iterator throws if src is missing, so the test cannot pass without walking the
  // tree.
  auto faults = layering_faults(fs::path(SOURCE_DIR) / "src");
  EXPECT_TRUE(faults.empty()) << joined(faults);
}

// The checker itself, on a small tree: each fault it must report, and nothing else.
TEST(Layering, ReportsUpwardIncludesUnknownFoldersAndBadRows) {
  TempDir dir;
  fs::path src = dir.path / "src";
  for (const char* folder : {"top", "low", "low/inner", "stray"}) fs::create_directories(src / folder);
  // Only the last row is faulty, as it names a module above it. low/inner stands above low and may
  // include it.
  write_file(src / "layers.txt",
             "# comment\n"
             "top   low\n"
             "low/inner low\n"
             "low   base\n"
             "base  top\n");
  // Of these four lines only the last is a fault: the others are an allowed module, the file's own
  // module and a system header.
  write_file(src / "top" / "a.cpp",
             "#include \"low/b.h\"\n#include \"top/a.h\"\n#include <vector>\n#include \"nowhere/x.h\"\n");
  write_file(src / "low" / "b.h", "#pragma once\n#include \"top/a.h\"\n");
  write_file(src / "low" / "inner" / "c.h", "#include \"low/b.h\"\n#include \"top/a.h\"\n");
  write_file(src / "stray" / "d.cpp", "int d;\n");

  auto faults = layering_faults(src);
  std::vector<std::string> expected = {
      "layers.txt: base may include top, which is not below it",
      "top/a.cpp:4: top may not include \"nowhere/x.h\"",
      "low/b.h:2: low may not include \"top/a.h\"",
      "low/inner/c.h:2: low/inner may not include \"top/a.h\"",
      "stray/d.cpp: not in any module of layers.txt",
  };
  // Both lists are sorted, so the comparison does not depend on the order in which faults are
  // found.
  std::sort(faults.begin(), faults.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(joined(faults), joined(expected));
}
