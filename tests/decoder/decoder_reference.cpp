// Compares the decoder with GNU objdump, word by word, in three modes.
//
// Sweep: decoder_reference <raw listing> <extended listing>
//
// Both listings come from `objdump -d` of the assembled all_forms.s: the first with
// `-M gekko,raw` (no simplified mnemonics, every field printed), the second with `-M gekko`
// (simplified forms such as li, mr, mflr, blr). For every word of section .text the checker
// requires:
//
//  1. the decoder recognises it, and the raw instruction behind our mnemonic (nop is ori,
//     mflr is mfspr, blr is bclr, ...) is the one objdump's raw listing names; a record form
//     without a number of its own ("fadd.") must be our base mnemonic with `record` set;
//  2. where either side uses one of our own simplified mnemonics, the extended listing names
//     the same one, apart from the divergences listed in `simplified_divergence`;
//  3. every operand objdump's raw listing prints matches the decoded field it comes from
//     (see `kLayouts`).
//
// Words of section .text.unrecognised must decode as mnemonic 0. At the end every mnemonic
// the decoder can produce must have been seen in .text at least once.
//
// Library: decoder_reference --library <ELF file> <raw listing> <named listing>
//
// Real compiler output: every word of every executable section of a big-endian ELF32 file
// (the PowerPC libc), read from the file itself. The listings must cover exactly those words.
// The raw listing is `objdump -d -z -M gekko,raw`, the same dialect as the sweep, so the
// mnemonic and operand rules above apply unchanged and objdump reads BO and the paired
// singles the way this core does. The named listing is `objdump -d -z` with objdump's
// default (all-architectures) dialect; it names the words the gekko dialect cannot (AltiVec,
// transactional memory) and supplies the simplified forms of rule 2. For each word:
//
//  - gekko names it: we recognise it, and rules 1 to 3 must hold ("agreement");
//  - gekko cannot decode it (".long"): we give mnemonic 0 (the word stops the recompiled
//    program if it is reached), unless the word is one of the documented cases in
//    `objdump_rejects`.
//
// Anything else fails. A summary is printed on every run.
//
// Sample: decoder_reference --write-sample <file>, then decoder_reference --sample <listing>
//
// The first writes a fixed sample of big-endian words: every primary with every 10-bit
// extended opcode under several fillings of the other fields, uniformly random words, and
// random words of primary 4 (paired singles, and the AltiVec space the console's processor
// lacks). The second reads `objdump -D -b binary -M750cl` of that file and requires mnemonic 0
// exactly where objdump prints ".long", apart from the cases `objdump_lacks_name` documents.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ppc/decoder.h"

namespace {

using tessel::ppc::decode;
using tessel::ppc::InstrKind;
using tessel::ppc::Instruction;
using tessel::ppc::Mnemonic;
using tessel::ppc::mnemonic_name;

struct Line {
  std::string section;
  std::uint32_t address = 0;
  std::uint32_t word = 0;
  std::string mnemonic;
  std::vector<std::string> operands;
};

std::string read_whole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    std::exit(2);
  }
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

std::string_view skip_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// Hex digits, with or without "0x"; nothing unless the whole text is consumed.
std::optional<std::uint32_t> hex_number(std::string_view text) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Reads the instruction lines of an objdump listing: "  addr:\tb0 b1 b2 b3 \tmnemonic ops".
// The libc listings have some 400,000 of them, hence string views rather than streams.
std::vector<Line> read_listing(const char* path) {
  const std::string all = read_whole(path);
  std::vector<Line> lines;
  lines.reserve(all.size() / 40);
  std::string section;
  const std::string_view header = "Disassembly of section ";
  std::string_view rest_of_file = all;
  while (!rest_of_file.empty()) {
    const auto newline = rest_of_file.find('\n');
    const std::string_view text = rest_of_file.substr(0, newline);
    rest_of_file.remove_prefix(newline == std::string_view::npos ? rest_of_file.size() : newline + 1);
    if (text.starts_with(header)) {
      section = text.substr(header.size(), text.size() - header.size() - 1);  // drop ':'
      continue;
    }
    const auto tab1 = text.find('\t');
    const auto tab2 = tab1 == std::string_view::npos ? tab1 : text.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos || text.find(':') > tab1) continue;
    const auto address = hex_number(skip_spaces(text.substr(0, text.find(':'))));
    if (!address) continue;
    Line line;
    line.section = section;
    line.address = *address;
    for (std::string_view bytes = text.substr(tab1 + 1, tab2 - tab1 - 1); !(bytes = skip_spaces(bytes)).empty();) {
      const auto byte = hex_number(bytes.substr(0, 2));
      line.word = line.word << 8 | (byte ? *byte : 0);
      bytes.remove_prefix(std::min<std::size_t>(2, bytes.size()));
    }
    // The operands carry no spaces; a "<symbol>" may follow them.
    std::string_view rest = skip_spaces(text.substr(tab2 + 1));
    line.mnemonic = rest.substr(0, rest.find(' '));
    rest.remove_prefix(line.mnemonic.size());
    rest = skip_spaces(rest);
    rest = rest.substr(0, rest.find(' '));
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      line.operands.emplace_back(rest.substr(0, comma));
      rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Our simplified mnemonics, with the raw instruction objdump names in its raw listing.
const std::map<std::string_view, std::string_view> kRawOf = {
    {"nop", "ori"},     {"li", "addi"},     {"lis", "addis"},   {"mr", "or"},      {"mr.", "or."},
    {"not", "nand"},    {"not.", "nand."},  {"mtlr", "mtspr"},  {"mflr", "mfspr"}, {"mtctr", "mtspr"},
    {"mfctr", "mfspr"}, {"mtxer", "mtspr"}, {"mfxer", "mfspr"}, {"blr", "bclr"},   {"blrl", "bclrl"},
};

std::string_view raw_of(std::string_view ours) {
  const auto it = kRawOf.find(ours);
  return it == kRawOf.end() ? ours : it->second;
}

// Where the decoding rules knowingly part from objdump's simplified forms. Returns a reason
// when the pair (ours, objdump's extended mnemonic) is one of them.
std::optional<std::string_view> simplified_divergence(std::string_view ours, std::string_view extended,
                                                      const Instruction& in) {
  // The decoder spells nand rS,rS,rS as not and keeps nor rS,rS,rS as nor; objdump does the
  // reverse. Both compute ~rS.
  if ((ours == "not" && extended == "nand") || (ours == "not." && extended == "nand."))
    return "nand with rS = rB is our not";
  if ((ours == "nor" && extended == "not") || (ours == "nor." && extended == "not."))
    return "nor with rS = rB stays nor";
  // BO = 20 branches always, so the decoder calls it blr whatever BI holds; objdump only
  // says blr for BI = 0.
  if (in.bi != 0 && ((ours == "blr" && extended == "bclr") || (ours == "blrl" && extended == "bclrl")))
    return "bclr with BO = 20 and BI != 0 is our blr";
  return std::nullopt;
}

// The floating-point and paired-single arithmetic has no record numbers of its own (fabs,
// fnabs, fneg and fmr excepted): objdump's "fadd." is our fadd with `record` set.
bool record_folded(std::string_view ours, std::string_view raw, const Instruction& in) {
  const std::string dotted = std::string(ours) + ".";
  const auto next = static_cast<std::uint16_t>(static_cast<std::uint16_t>(in.mnemonic) + 1);
  return raw == dotted && in.record && mnemonic_name(next) != dotted;
}

// The decoder reports `record` false for every primary-4 word: the paired-single lowering
// hands the raw word to the runtime, which reads Rc itself. objdump spells the Rc forms with
// a dot ("ps_add.").
bool paired_single_record(std::string_view ours, std::string_view raw, const Instruction& in) {
  return in.word >> 26 == 4 && (in.word & 1) && !in.record && raw == std::string(ours) + ".";
}

// objdump (gekko) has no name for two instructions this core has and the decoder recognises,
// and prints ".long" for them: the single-precision frsqrte (59/26), and mftb, which reads the
// time base that the console's system library reads with it.
bool objdump_lacks_name(const Instruction& in) {
  return (in.mnemonic == Mnemonic::frsqrte && in.word >> 26 == 59) || in.mnemonic == Mnemonic::mftb;
}

// How objdump's raw listing prints the operands of each instruction, one letter per operand:
//   D rd   A ra   B rb   C rc   S simm   U uimm   M simm(ra)   m (ra) with a 12-bit offset
//   H sh   b mb   e me   T target (hex)   O bo   W bo as a condition bit   I bi   P spr
//   N rb as NB   J rb as a condition bit (crbB)   F fxm
//   k crfD, the high three bits of rd   l L, bit 0 of rd   c crf (fcmpu/fcmpo)
//   X crfD of mcrf (bo / 4)   Y crfS of mcrf (bi / 4)   - printed but not decoded
// Record ('.') and overflow ('o') spellings share their base entry.
const std::map<std::string_view, std::string_view> kLayouts = {
    // XO-form arithmetic
    {"add", "DAB"},
    {"addc", "DAB"},
    {"adde", "DAB"},
    {"subf", "DAB"},
    {"subfc", "DAB"},
    {"subfe", "DAB"},
    {"mullw", "DAB"},
    {"divw", "DAB"},
    {"divwu", "DAB"},
    {"mulhw", "DAB"},
    {"mulhwu", "DAB"},
    {"addme", "DA"},
    {"addze", "DA"},
    {"subfme", "DA"},
    {"subfze", "DA"},
    {"neg", "DA"},
    // immediates
    {"addi", "DAS"},
    {"addic", "DAS"},
    {"addis", "DAS"},
    {"subfic", "DAS"},
    {"mulli", "DAS"},
    {"andi", "ADU"},
    {"andis", "ADU"},
    {"ori", "ADU"},
    {"oris", "ADU"},
    {"xori", "ADU"},
    {"xoris", "ADU"},
    // logical, rotate, shift: rS is rd, the destination rA is ra
    {"and", "ADB"},
    {"andc", "ADB"},
    {"or", "ADB"},
    {"orc", "ADB"},
    {"xor", "ADB"},
    {"nand", "ADB"},
    {"nor", "ADB"},
    {"eqv", "ADB"},
    {"slw", "ADB"},
    {"srw", "ADB"},
    {"sraw", "ADB"},
    {"extsb", "AD"},
    {"extsh", "AD"},
    {"cntlzw", "AD"},
    {"rlwinm", "ADHbe"},
    {"rlwimi", "ADHbe"},
    {"rlwnm", "ADBbe"},
    {"srawi", "ADH"},
    // compares
    {"cmp", "klAB"},
    {"cmpl", "klAB"},
    {"cmpi", "klAS"},
    {"cmpli", "klAU"},
    {"fcmpu", "cAB"},
    {"fcmpo", "cAB"},
    // condition and special registers
    {"mcrf", "XY"},
    {"mcrxr", "k"},
    {"mtcrf", "FD"},
    {"mfcr", "D-"},
    {"mtspr", "PD"},
    {"mfspr", "DP"},
    {"mtmsr", "D-"},
    // branches
    {"b", "T"},
    {"bl", "T"},
    {"ba", "T"},
    {"bla", "T"},
    {"bc", "OIT"},
    {"bcl", "OIT"},
    {"bca", "OIT"},
    {"bcla", "OIT"},
    {"bclr", "OI-"},
    {"bclrl", "OI-"},
    {"bcctr", "OI-"},
    {"bcctrl", "OI-"},
    // system
    {"tw", "DAB"},
    {"twi", "DAS"},
    {"sc", "-"},
    {"eieio", ""},
    // loads and stores
    {"lbz", "DM"},
    {"lbzu", "DM"},
    {"lhz", "DM"},
    {"lhzu", "DM"},
    {"lha", "DM"},
    {"lhau", "DM"},
    {"lwz", "DM"},
    {"lwzu", "DM"},
    {"lmw", "DM"},
    {"stb", "DM"},
    {"stbu", "DM"},
    {"sth", "DM"},
    {"sthu", "DM"},
    {"stw", "DM"},
    {"stwu", "DM"},
    {"stmw", "DM"},
    {"lfs", "DM"},
    {"lfsu", "DM"},
    {"lfd", "DM"},
    {"lfdu", "DM"},
    {"stfs", "DM"},
    {"stfsu", "DM"},
    {"stfd", "DM"},
    {"stfdu", "DM"},
    {"lbzx", "DAB"},
    {"lbzux", "DAB"},
    {"lhzx", "DAB"},
    {"lhzux", "DAB"},
    {"lhax", "DAB"},
    {"lhaux", "DAB"},
    {"lwzx", "DAB"},
    {"lwzux", "DAB"},
    {"lhbrx", "DAB"},
    {"lwbrx", "DAB"},
    {"lwarx", "DAB-"},
    {"lswi", "DAN"},
    {"stbx", "DAB"},
    {"stbux", "DAB"},
    {"sthx", "DAB"},
    {"sthux", "DAB"},
    {"stwx", "DAB"},
    {"stwux", "DAB"},
    {"sthbrx", "DAB"},
    {"stwbrx", "DAB"},
    {"stswi", "DAN"},
    {"stwcx", "DAB"},
    {"lfsx", "DAB"},
    {"lfsux", "DAB"},
    {"lfdx", "DAB"},
    {"lfdux", "DAB"},
    {"stfsx", "DAB"},
    {"stfsux", "DAB"},
    {"stfdx", "DAB"},
    {"stfdux", "DAB"},
    {"stfiwx", "DAB"},
    // floating point
    {"fadd", "DAB"},
    {"fadds", "DAB"},
    {"fsub", "DAB"},
    {"fsubs", "DAB"},
    {"fdiv", "DAB"},
    {"fdivs", "DAB"},
    {"fmul", "DAC"},
    {"fmuls", "DAC"},
    {"fmadd", "DACB"},
    {"fmadds", "DACB"},
    {"fmsub", "DACB"},
    {"fmsubs", "DACB"},
    {"fnmadd", "DACB"},
    {"fnmadds", "DACB"},
    {"fnmsub", "DACB"},
    {"fnmsubs", "DACB"},
    {"fsel", "DACB"},
    {"fsqrt", "DB"},
    {"fsqrts", "DB"},
    {"fres", "DB-"},
    {"frsqrte", "DB-"},
    {"frsp", "DB"},
    {"fctiw", "DB"},
    {"fctiwz", "DB"},
    {"fabs", "DB"},
    {"fnabs", "DB"},
    {"fneg", "DB"},
    {"fmr", "DB"},
    // cache
    {"dcbf", "AB-"},
    {"dcbst", "AB"},
    {"dcbz", "AB"},
    {"icbi", "AB"},
    // paired singles: frC of the A-forms is not decoded for primary 4
    {"ps_abs", "DB"},
    {"ps_mr", "DB"},
    {"ps_nabs", "DB"},
    {"ps_neg", "DB"},
    {"ps_res", "DB"},
    {"ps_rsqrte", "DB"},
    {"ps_add", "DAB"},
    {"ps_sub", "DAB"},
    {"ps_div", "DAB"},
    {"ps_merge00", "DAB"},
    {"ps_merge01", "DAB"},
    {"ps_merge10", "DAB"},
    {"ps_merge11", "DAB"},
    {"ps_mul", "DA-"},
    {"ps_muls0", "DA-"},
    {"ps_muls1", "DA-"},
    {"ps_madd", "DA-B"},
    {"ps_madds0", "DA-B"},
    {"ps_madds1", "DA-B"},
    {"ps_msub", "DA-B"},
    {"ps_nmadd", "DA-B"},
    {"ps_nmsub", "DA-B"},
    {"ps_sel", "DA-B"},
    {"ps_sum0", "DA-B"},
    {"ps_sum1", "DA-B"},
    {"ps_cmpo0", "kAB"},
    {"ps_cmpo1", "kAB"},
    {"ps_cmpu0", "kAB"},
    {"ps_cmpu1", "kAB"},
    {"psq_l", "Dm--"},
    {"psq_lu", "Dm--"},
    {"psq_st", "Dm--"},
    {"psq_stu", "Dm--"},
    {"psq_lx", "DAB--"},
    {"psq_lux", "DAB--"},
    {"psq_stx", "DAB--"},
    {"psq_stux", "DAB--"},
    {"dcbz_l", "AB"},
    // condition-register logic, synchronisation
    {"crand", "WIJ"},
    {"crandc", "WIJ"},
    {"creqv", "WIJ"},
    {"crnand", "WIJ"},
    {"crnor", "WIJ"},
    {"cror", "WIJ"},
    {"crorc", "WIJ"},
    {"crxor", "WIJ"},
    {"isync", ""},
    {"rfi", ""},
    {"sync", "-"},
    // cache hints, machine state, string moves, external control, segment registers, TLB
    {"dcbt", "AB"},
    {"dcbtst", "AB"},
    {"dcbi", "AB"},
    {"mfmsr", "D"},
    {"lswx", "DAB"},
    {"stswx", "DAB"},
    {"eciwx", "DAB"},
    {"ecowx", "DAB"},
    {"mfsr", "DA"},
    {"mtsr", "AD"},
    {"mfsrin", "DB"},
    {"mtsrin", "DB"},
    {"tlbie", "B-"},
    {"tlbsync", ""},
    {"tlbia", ""},
    {"tlbld", "B"},
    {"tlbli", "B"},
    // FPSCR
    {"mffs", "D"},
    {"mtfsf", "-B"},
    {"mtfsfi", "--"},
    {"mtfsb0", "D"},
    {"mtfsb1", "D"},
    {"mcrfs", "k-"},
};

std::optional<std::string_view> layout_of(std::string_view raw) {
  if (raw.ends_with('.')) raw.remove_suffix(1);
  if (auto it = kLayouts.find(raw); it != kLayouts.end()) return it->second;
  if (raw.ends_with('o')) raw.remove_suffix(1);  // addo, subfmeo, divwuo, ...
  if (auto it = kLayouts.find(raw); it != kLayouts.end()) return it->second;
  return std::nullopt;
}

// A number as objdump prints it: decimal, possibly negative, or 0x hex.
std::optional<std::int64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string s(text);
  char* end = nullptr;
  const std::int64_t value = std::strtoll(s.c_str(), &end, 0);
  if (end != s.c_str() + s.size()) return std::nullopt;
  return value;
}

// r3, f31, or a bare number (a TO field, or rA = 0 printed as "0").
std::optional<std::int64_t> reg(std::string_view text) {
  if (text.starts_with('r') || text.starts_with('f')) text.remove_prefix(1);
  return number(text);
}

std::optional<std::int64_t> cr_field(std::string_view text) {
  if (!text.starts_with("cr")) return std::nullopt;
  return number(text.substr(2));
}

// A condition bit: lt/gt/eq/so (un), optionally "4*crN+" in front, or a bare number.
std::optional<std::int64_t> cr_bit(std::string_view text) {
  if (auto n = number(text)) return n;
  std::int64_t base = 0;
  if (text.starts_with("4*cr")) {
    const auto plus = text.find('+');
    if (plus == std::string_view::npos) return std::nullopt;
    const auto field = number(text.substr(4, plus - 4));
    if (!field) return std::nullopt;
    base = 4 * *field;
    text.remove_prefix(plus + 1);
  }
  const std::string_view names[] = {"lt", "gt", "eq", "so"};
  for (int i = 0; i < 4; ++i) {
    if (text == names[i]) return base + i;
  }
  if (text == "un") return base + 3;
  return std::nullopt;
}

// "offset(rA)": the two halves.
std::optional<std::pair<std::int64_t, std::int64_t>> memory(std::string_view text) {
  const auto open = text.find('(');
  if (open == std::string_view::npos || !text.ends_with(')')) return std::nullopt;
  const auto offset = number(text.substr(0, open));
  const auto base = reg(text.substr(open + 1, text.size() - open - 2));
  if (!offset || !base) return std::nullopt;
  return std::pair(*offset, *base);
}

// Checks one operand against the decoded record; returns a description when it differs.
std::optional<std::string> check_operand(char kind, std::string_view text, const Instruction& in) {
  auto differs = [&](const char* field, std::optional<std::int64_t> printed,
                     std::int64_t decoded) -> std::optional<std::string> {
    if (printed && *printed == decoded) return std::nullopt;
    return std::string(field) + " is " + std::to_string(decoded) + ", objdump prints " + std::string(text);
  };
  switch (kind) {
    case 'D': return differs("rd", reg(text), in.rd);
    case 'A': return differs("ra", reg(text), in.ra);
    case 'B': return differs("rb", reg(text), in.rb);
    case 'C': return differs("rc", reg(text), in.rc);
    case 'N': return differs("rb (NB)", number(text), in.rb);
    case 'S': return differs("simm", number(text), in.simm);
    case 'U': return differs("uimm", number(text), in.uimm);
    case 'H': return differs("sh", number(text), in.sh);
    case 'b': return differs("mb", number(text), in.mb);
    case 'e': return differs("me", number(text), in.me);
    case 'T': {  // an address, always hex; "0x" is left out when a <symbol> follows
      const auto target = hex_number(text);
      return differs("target", target ? std::optional<std::int64_t>(*target) : std::nullopt, in.target);
    }
    case 'O': return differs("bo", number(text), in.bo);
    case 'W': return differs("bo (crbD)", cr_bit(text), in.bo);
    case 'I': return differs("bi", cr_bit(text), in.bi);
    case 'J': return differs("rb (crbB)", cr_bit(text), in.rb);
    case 'F': return differs("fxm", number(text), in.fxm);
    case 'k': return differs("rd / 4 (crfD)", cr_field(text), in.rd >> 2);
    case 'l': return differs("rd & 1 (L)", number(text), in.rd & 1);
    case 'c': {
      if (auto d = differs("crf", cr_field(text), in.crf)) return d;
      return differs("rd / 4", cr_field(text), in.rd >> 2);
    }
    case 'X': return differs("bo / 4 (crfD)", cr_field(text), in.bo >> 2);
    case 'Y': return differs("bi / 4 (crfS)", cr_field(text), in.bi >> 2);
    case 'P': {
      const auto spr = number(text);
      return differs("spr", spr ? std::optional(*spr & 0xFF) : std::nullopt, in.spr);
    }
    case 'M':
    case 'm': {
      const auto mem = memory(text);
      if (auto d = differs("ra", mem ? std::optional(mem->second) : std::nullopt, in.ra)) return d;
      if (kind == 'm') return std::nullopt;
      return differs("simm", mem ? std::optional(mem->first) : std::nullopt, in.simm);
    }
    case '-': return std::nullopt;
    default: return "bad layout letter";
  }
}

std::string hex(std::uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// Failures and known divergences of one run.
class Report {
 public:
  void fail(const Line& line, const std::string& why) {
    if (++failures_ <= kShown) {
      std::cout << "FAIL " << line.section << "+" << hex(line.address) << " " << hex(line.word)
                << " (objdump: " << line.mnemonic << ") " << why << "\n";
    }
  }
  void fail(const std::string& why) {
    if (++failures_ <= kShown) std::cout << "FAIL " << why << "\n";
  }
  void diverge(std::string_view why) { ++divergences_[std::string(why)]; }

  int failures() const { return failures_; }
  // Prints the divergences and the verdict; the exit status of the run.
  int finish() const {
    for (const auto& [why, count] : divergences_) {
      std::cout << "known divergence (" << count << "x): " << why << "\n";
    }
    if (failures_ > kShown) std::cout << "(" << failures_ - kShown << " more failures not shown)\n";
    std::cout << (failures_ ? std::to_string(failures_) + " failures\n" : "all words agree\n");
    return failures_ ? 1 : 0;
  }

 private:
  static constexpr int kShown = 60;
  int failures_ = 0;
  std::map<std::string, int> divergences_;
};

// Rules 1 to 3 for a word the decoder recognises and objdump's gekko dialect names: `r` is
// the raw listing's line, `x` the line naming simplified forms. False after a failure.
bool agrees(const Line& r, const Line& x, const Instruction& in, Report& report) {
  const std::string_view ours = mnemonic_name(in.mnemonic);
  if (raw_of(ours) != r.mnemonic && !record_folded(ours, r.mnemonic, in)) {
    if (!paired_single_record(ours, r.mnemonic, in)) {
      report.fail(r, "decoded " + std::string(ours));
      return false;
    }
    report.diverge("paired-single Rc is left in the raw word, record stays false");
  }
  if ((kRawOf.contains(ours) || kRawOf.contains(x.mnemonic)) && ours != x.mnemonic) {
    const auto why = simplified_divergence(ours, x.mnemonic, in);
    if (!why) {
      report.fail(x, "decoded " + std::string(ours) + ", objdump's simplified form is " + x.mnemonic);
      return false;
    }
    report.diverge(*why);
  }
  const auto layout = layout_of(r.mnemonic);
  if (!layout) {
    report.fail(r, "no operand layout for " + r.mnemonic);
    return false;
  }
  if (layout->size() != r.operands.size()) {
    report.fail(r, "expected " + std::to_string(layout->size()) + " operands, objdump prints " +
                       std::to_string(r.operands.size()));
    return false;
  }
  bool ok = true;
  for (std::size_t k = 0; k < layout->size(); ++k) {
    if (auto why = check_operand((*layout)[k], r.operands[k], in)) {
      report.fail(r, "operand " + std::to_string(k + 1) + ": " + *why);
      ok = false;
    }
  }
  return ok;
}

int run_sweep(const char* raw_path, const char* extended_path) {
  const std::vector<Line> raw = read_listing(raw_path);
  const std::vector<Line> extended = read_listing(extended_path);
  if (raw.size() != extended.size() || raw.empty()) {
    std::cerr << "the listings differ in length or are empty\n";
    return 1;
  }

  Report report;
  std::set<std::uint16_t> seen;
  int checked = 0;
  int unrecognised = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const Line& r = raw[i];
    const Line& x = extended[i];
    if (r.address != x.address || r.word != x.word || r.section != x.section) {
      report.fail(r, "the two listings are out of step");
      continue;
    }
    const Instruction in = decode(r.word, r.address);
    const std::string_view ours = mnemonic_name(in.mnemonic);

    if (r.section == ".text.unrecognised") {
      ++unrecognised;
      if (in.mnemonic != Mnemonic::unknown) {
        report.fail(r, "expected mnemonic 0, decoded " + std::string(ours));
      }
      continue;
    }
    if (r.section != ".text") continue;
    ++checked;
    if (in.mnemonic == Mnemonic::unknown) {
      report.fail(r, "not recognised");
      continue;
    }
    seen.insert(static_cast<std::uint16_t>(in.mnemonic));

    if (r.mnemonic == ".long") {
      if (objdump_lacks_name(in)) {
        report.diverge("objdump has no name for " + std::string(ours));
      } else {
        report.fail(r, "objdump cannot name " + std::string(ours));
      }
      continue;
    }
    agrees(r, x, in, report);
  }

  // Every mnemonic the decoder can produce must have been exercised.
  int producible = 0;
  for (std::uint16_t m = 1; m < tessel::ppc::kMnemonicCount; ++m) {
    if (mnemonic_name(m).starts_with("reserved")) continue;
    ++producible;
    if (!seen.contains(m)) {
      report.fail("no word of .text decodes as " + std::string(mnemonic_name(m)) + " (" + std::to_string(m) + ")");
    }
  }

  std::cout << checked << " words checked against objdump, " << seen.size() << " of " << producible
            << " mnemonics covered, " << unrecognised << " unrecognised words confirmed\n";
  return report.finish();
}

// ---- library mode ----------------------------------------------------------------------

// A word the gekko dialect prints as ".long" although the decoder recognises it. Returns the
// reason when it is one of the documented cases.
std::optional<std::string_view> objdump_rejects(const Instruction& in) {
  if (!objdump_lacks_name(in)) return std::nullopt;
  return in.mnemonic == Mnemonic::mftb ? "objdump has no name for mftb" : "objdump has no name for frsqrte";
}

struct CodeSection {
  std::string name;
  std::uint32_t address = 0;
  std::vector<std::uint32_t> words;
};

// The executable PROGBITS sections of a big-endian ELF32 file, in header order (the order
// objdump lists them in).
std::optional<std::vector<CodeSection>> read_code_sections(const char* path) {
  const std::string file = read_whole(path);
  const auto at = [&](std::size_t offset, int size) -> std::uint32_t {
    std::uint32_t value = 0;
    for (int k = 0; k < size; ++k) {
      value = value << 8 | static_cast<std::uint8_t>(file[offset + static_cast<std::size_t>(k)]);
    }
    return value;
  };
  if (file.size() < 52 ||
      file.compare(0, 4,
                   "\x7F"
                   "ELF") != 0 ||
      file[4] != 1 || file[5] != 2) {
    return std::nullopt;  // not ELF32 big-endian
  }
  const std::size_t shoff = at(0x20, 4), shentsize = at(0x2E, 2), shnum = at(0x30, 2);
  const std::size_t shstrndx = at(0x32, 2);
  if (shentsize < 40 || shstrndx >= shnum || shoff + shnum * shentsize > file.size()) {
    return std::nullopt;
  }
  const auto header = [&](std::size_t index, std::size_t field) { return at(shoff + index * shentsize + field, 4); };
  const std::size_t names = header(shstrndx, 0x10);
  std::vector<CodeSection> sections;
  for (std::size_t i = 0; i < shnum; ++i) {
    constexpr std::uint32_t kProgBits = 1, kExecInstr = 4;
    if (header(i, 0x04) != kProgBits || !(header(i, 0x08) & kExecInstr)) continue;
    const std::size_t offset = header(i, 0x10), size = header(i, 0x14);
    if (offset + size > file.size() || names + header(i, 0) >= file.size()) return std::nullopt;
    CodeSection section;
    section.name = file.c_str() + names + header(i, 0);
    section.address = header(i, 0x0C);
    for (std::size_t k = 0; k + 4 <= size; k += 4) section.words.push_back(at(offset + k, 4));
    sections.push_back(std::move(section));
  }
  return sections;
}

int run_library(const char* elf_path, const char* raw_path, const char* named_path) {
  const auto sections = read_code_sections(elf_path);
  if (!sections || sections->empty()) {
    std::cerr << elf_path << ": no executable sections in a big-endian ELF32 file\n";
    return 2;
  }
  const std::vector<Line> raw = read_listing(raw_path);
  const std::vector<Line> named = read_listing(named_path);

  Report report;
  std::size_t words = 0, agreements = 0, unrecognised = 0, skipped_known = 0;
  std::map<std::string, std::size_t> unrecognised_by_name;
  std::size_t next = 0;  // index into both listings
  for (const CodeSection& section : *sections) {
    for (std::size_t k = 0; k < section.words.size(); ++k, ++next) {
      const std::uint32_t address = section.address + static_cast<std::uint32_t>(4 * k);
      const std::uint32_t word = section.words[k];
      // Both listings must hold exactly this word here: no gaps, no extra sections.
      const auto in_step = [&](const std::vector<Line>& listing) {
        return next < listing.size() && listing[next].section == section.name && listing[next].address == address &&
               listing[next].word == word;
      };
      if (!in_step(raw) || !in_step(named)) {
        report.fail("the listings do not follow " + section.name + " word by word at " + hex(address));
        return report.finish();
      }
      ++words;
      const Line& r = raw[next];
      const Line& x = named[next];
      const Instruction in = decode(word, address);

      // Mnemonic 0 exactly where the gekko dialect has no name: everything else the core has
      // is recognised, whether or not the lowering models its effect.
      if (in.mnemonic == Mnemonic::unknown) {
        if (r.mnemonic != ".long") {
          report.fail(r, "not recognised");
        } else {
          ++unrecognised;
          ++unrecognised_by_name[x.mnemonic];
        }
        continue;
      }
      if (r.mnemonic == ".long") {
        if (const auto why = objdump_rejects(in)) {
          ++skipped_known;
          report.diverge(*why);
        } else {
          report.fail(r, "objdump cannot decode what we read as " + std::string(mnemonic_name(in.mnemonic)) +
                             " (default dialect: " + x.mnemonic + ")");
        }
        continue;
      }
      if (agrees(r, x, in, report)) ++agreements;
    }
  }
  if (next != raw.size() || next != named.size()) {
    report.fail("the listings hold words outside the executable sections");
  }

  std::vector<std::pair<std::string, std::size_t>> by_count(unrecognised_by_name.begin(), unrecognised_by_name.end());
  std::stable_sort(by_count.begin(), by_count.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::cout << elf_path << ": " << words << " words in " << sections->size()
            << " executable sections checked against objdump\n"
            << "  " << agreements << " agree\n"
            << "  " << unrecognised << " that gekko cannot decode are mnemonic 0, by the default dialect's name:";
  for (std::size_t i = 0; i < by_count.size(); ++i) {
    if (i == 10) {
      std::cout << " ... (" << by_count.size() - i << " more names)";
      break;
    }
    std::cout << " " << by_count[i].first << " " << by_count[i].second;
  }
  std::cout << "\n  " << skipped_known << " that gekko cannot decode are recognised, documented below\n";
  return report.finish();
}

// ---- sample mode ---------------------------------------------------------------------

std::vector<std::uint32_t> sample_words() {
  std::mt19937 random(20240611);  // a fixed seed: the same sample on every run
  std::vector<std::uint32_t> words;
  // Every primary and extended opcode, the other fields empty, full, and randomly filled.
  constexpr int kFillings = 8;
  std::uint32_t fills[kFillings] = {0, 0x03FFF801};
  for (int k = 2; k < kFillings; ++k) fills[k] = random() & 0x03FFF801;
  for (std::uint32_t primary = 0; primary < 64; ++primary) {
    for (std::uint32_t xo = 0; xo < 1024; ++xo) {
      for (std::uint32_t fill : fills) words.push_back(primary << 26 | xo << 1 | fill);
    }
  }
  for (int k = 0; k < 500000; ++k) words.push_back(random());
  for (int k = 0; k < 200000; ++k) words.push_back(4u << 26 | (random() & 0x03FFFFFF));
  return words;
}

int write_sample(const char* path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::uint32_t word : sample_words()) {
    const char bytes[4] = {static_cast<char>(word >> 24), static_cast<char>(word >> 16), static_cast<char>(word >> 8),
                           static_cast<char>(word)};
    out.write(bytes, 4);
  }
  out.flush();
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    return 2;
  }
  return 0;
}

int run_sample(const char* listing_path) {
  const std::vector<Line> listing = read_listing(listing_path);
  const std::vector<std::uint32_t> words = sample_words();
  Report report;
  if (listing.size() != words.size()) {
    report.fail("the listing holds " + std::to_string(listing.size()) + " words, the sample " +
                std::to_string(words.size()));
    return report.finish();
  }
  std::size_t unknown = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Line& line = listing[i];
    if (line.word != words[i]) {
      report.fail(line, "the listing is out of step with the sample");
      return report.finish();
    }
    const Instruction in = decode(line.word, line.address);
    const bool dot_long = line.mnemonic == ".long";
    if (in.mnemonic == Mnemonic::unknown) {
      ++unknown;
      if (!dot_long) report.fail(line, "not recognised");
    } else if (dot_long) {
      if (const auto why = objdump_rejects(in)) {
        report.diverge(*why);
      } else {
        report.fail(line, "objdump cannot decode what we read as " + std::string(mnemonic_name(in.mnemonic)));
      }
    }
  }
  std::cout << words.size() << " sampled words checked against objdump -M750cl, " << unknown
            << " of them no instruction\n";
  return report.finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--library") {
    return run_library(argv[2], argv[3], argv[4]);
  }
  if (argc == 3 && std::string_view(argv[1]) == "--write-sample") return write_sample(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "--sample") return run_sample(argv[2]);
  if (argc == 3) return run_sweep(argv[1], argv[2]);
  std::cerr << "usage: decoder_reference <raw listing> <extended listing>\n"
               "       decoder_reference --library <ELF file> <raw listing> <named listing>\n"
               "       decoder_reference --write-sample <file>\n"
               "       decoder_reference --sample <listing>\n";
  return 2;
}
