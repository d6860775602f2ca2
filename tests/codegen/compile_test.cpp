// The C++ generated for whole fixture modules compiles without a single warning against the
// guest runtime's header.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "analysis/cfg_builder.h"
#include "code_stream.h"
#include "rpx/rpx_loader.h"
#include "run_command.h"

namespace tessel::codegen {
namespace {

namespace fs = std::filesystem;

// Three warnings are switched off because the text that triggers them is fixed by the
// runtime contract, not chosen by the emitter:
// -Wunused-label: every block gets a label line whether or not a goto names it;
// -Wunused-parameter: every function takes `CPUState* cpu`, which a body of stubs or nops
//   never reads;
// -Wunused-but-set-variable: every temporary with a definition is declared, but the PC-reading
//   idiom bcl 20,31,$+4 sets its condition temporary and prints only the LR update.
const std::vector<std::string> kFlags = {"-std=c++20",
                                         "-Wall",
                                         "-Wextra",
                                         "-Werror",
                                         "-Wno-unused-label",
                                         "-Wno-unused-parameter",
                                         "-Wno-unused-but-set-variable",
                                         "-c"};

struct ModuleCase {
  const char* name;
  const char* path;
  const char* must_contain;  // a construct the module's code is known to produce
};

void PrintTo(const ModuleCase& c, std::ostream* out) { *out << c.name; }

class GeneratedCode : public ::testing::TestWithParam<ModuleCase> {};

bool is_code(const rpx::RpxModule& rpx, std::uint32_t address) {
  const rpx::RpxSection* section = rpx.section_of(address);
  return section != nullptr && (section->flags & rpx::SHF_EXECINSTR) != 0 && address % 4 == 0;
}

// The symbols that stand in for function discovery: every STT_FUNC symbol. The hand-written
// assembly fixture declares no symbol types, so there every global label in code serves.
std::vector<const rpx::RpxSymbol*> function_symbols(const rpx::RpxModule& rpx) {
  constexpr std::uint8_t kGlobal = 1;
  std::vector<const rpx::RpxSymbol*> functions;
  for (const rpx::RpxSymbol& symbol : rpx.symbols) {
    if (symbol.type == rpx::STT_FUNC) functions.push_back(&symbol);
  }
  if (!functions.empty()) return functions;
  for (const rpx::RpxSymbol& symbol : rpx.symbols) {
    if (symbol.type == 0 && symbol.binding == kGlobal && is_code(rpx, symbol.value)) functions.push_back(&symbol);
  }
  return functions;
}

// Everything the driver puts into the IR module before emitting.
ir::IRModule build_module(const rpx::RpxModule& rpx) {
  ir::IRModule module;
  module.name = rpx.name;
  analysis::CFGBuilder builder(rpx, {50000});
  std::set<std::uint32_t> entries;
  for (const rpx::RpxSymbol* function_symbol : function_symbols(rpx)) {
    const rpx::RpxSymbol& symbol = *function_symbol;
    if (symbol.value == 0 || !entries.insert(symbol.value).second) continue;
    std::optional<ir::IRFunction> function = builder.build(symbol.value, symbol.name);
    if (!function) {
      ADD_FAILURE() << symbol.name << ": " << builder.last_error();
      continue;
    }
    module.functions.push_back(std::move(*function));
  }
  for (const rpx::RpxSymbol& symbol : rpx.symbols) {
    if (symbol.value != 0 && !symbol.name.empty()) module.add_symbol(symbol.value, symbol.name);
  }
  for (const rpx::RpxExport& e : rpx.exports) {
    if (e.value == 0 || e.name.empty()) continue;
    module.add_symbol(e.value, e.name);
  }
  for (const rpx::RpxSection& section : rpx.sections) {
    if ((section.flags & rpx::SHF_ALLOC) == 0 || (section.flags & rpx::SHF_EXECINSTR) != 0 || section.data.empty()) {
      continue;
    }
    module.data_sections.push_back({section.name, section.addr, section.data, (section.flags & rpx::SHF_WRITE) == 0});
  }
  return module;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_P(GeneratedCode, CompilesWithoutWarnings) {
  const ModuleCase& c = GetParam();
  diagnostics::DiagEngine diag;
  std::optional<rpx::RpxModule> rpx = rpx::RpxLoader(diag).load(c.path);
  ASSERT_TRUE(rpx.has_value()) << c.path;
  const ir::IRModule module = build_module(*rpx);
  ASSERT_GT(module.functions.size(), 0u);

  std::string pattern = (fs::temp_directory_path() / "tessel-codegen-e2e-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path out = fs::path(pattern) / "generated";
  // The driver's configuration, except for small part files so that every part must stand alone.
  CodeStream emitter(module, *rpx, NamingContext(module.name), EmitConfig{true, true, false, 4, "tessel_runtime.h"});
  ASSERT_TRUE(emitter.emit(out)) << emitter.error();

  std::string all_code;
  std::size_t compiled = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    if (entry.path().extension() != ".cpp") continue;
    all_code += testing::read_text(entry.path().string());
    for (const char* coverage : {"", "-DTSL_ENABLE_COVERAGE"}) {
      std::vector<std::string> argv = {GXX};
      argv.insert(argv.end(), kFlags.begin(), kFlags.end());
      if (*coverage != 0) argv.push_back(coverage);
      argv.insert(argv.end(), {"-I", RUNTIME_DIR, "-I", out.string(), entry.path().string(), "-o",
                               entry.path().string() + (*coverage != 0 ? ".cov.o" : ".o")});
      const testing::CommandResult result = testing::run_command(argv);
      EXPECT_TRUE(result.status == 0 && result.err.empty())
          << entry.path().filename() << " " << coverage << " exit " << result.status << "\n"
          << result.err;
    }
    ++compiled;
  }
  // The data file (when the module has data), the registration file and ceil(functions / 4) parts.
  const std::size_t data_files = fs::exists(out / (module.name + "_data.cpp")) ? 1 : 0;
  EXPECT_EQ(data_files, module.data_sections.empty() ? 0u : 1u);
  EXPECT_EQ(compiled, data_files + 1 + (module.functions.size() + 3) / 4);
  EXPECT_EQ(count(testing::read_text((out / (module.name + "_register.cpp")).string()), "tsl_register_func("),
            module.functions.size());
  EXPECT_NE(all_code.find(c.must_contain), std::string::npos) << c.must_contain;
  if (!HasFailure()) fs::remove_all(pattern);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GeneratedCode,
                         ::testing::Values(ModuleCase{"imports", IMPORTS_RPX, "imports_OSReport(cpu);"},
                                           ModuleCase{"inline_tables", INLINE_TABLES_RPX, "switch (ctr & ~3u) {"},
                                           ModuleCase{"hello", HELLO_RPX, "(cpu);\n"}),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) { return std::string(info.param.name); });

// The data file's string literals give back every byte as it went in, whatever follows it (a
// digit after an escape, a quote, a backslash, "??=" that was a trigraph), across lines: a
// program built from the data file copies the sections and checks them.
TEST(DataFile, CopiesEveryByteBack) {
  std::vector<std::uint8_t> bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<std::uint8_t>(b));
  for (const char c : std::string("\0017?\"\\?\?=x\n9\0019")) bytes.push_back(static_cast<std::uint8_t>(c));
  const std::uint8_t tail[] = {'?'};
  ir::IRModule module;
  module.name = "M";
  module.data_sections = {{".data", 0x100, bytes, false}, {".rodata", 0x400, tail, true}};
  rpx::RpxModule rpx;

  std::string pattern = (fs::temp_directory_path() / "tessel-data-file-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir(pattern);
  ASSERT_TRUE(CodeStream(module, rpx, NamingContext("M"), EmitConfig{}).emit(dir / "generated"));
  std::string check =
      "#include <stdint.h>\n#include <stdio.h>\nvoid M_data_init(uint8_t* arena);\n"
      "static uint8_t arena[0x500];\nstatic const uint8_t expected[] = {";
  for (const std::uint8_t b : bytes) check += std::to_string(b) + ",";
  check +=
      "};\nint main() {\n  M_data_init(arena);\n  for (unsigned i = 0; i < sizeof expected; ++i)\n"
      "    if (arena[0x100 + i] != expected[i]) { printf(\"byte %u\\n\", i); return 1; }\n"
      "  return arena[0x100 + sizeof expected] == 0 && arena[0x400] == '?' && arena[0x401] == 0 ? 0 : 2;\n}\n";
  std::ofstream(dir / "check.cpp") << check;

  std::vector<std::string> argv = {GXX};
  argv.insert(argv.end(), kFlags.begin(), kFlags.end() - 1);  // all but -c
  argv.insert(argv.end(), {(dir / "generated" / "M_data.cpp").string(), (dir / "check.cpp").string(), "-o",
                           (dir / "check").string()});
  const testing::CommandResult built = testing::run_command(argv);
  ASSERT_EQ(built.status, 0) << built.err;
  const testing::CommandResult ran = testing::run_command({(dir / "check").string()});
  EXPECT_EQ(ran.status, 0) << ran.out;
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace tessel::codegen
