// OSReport's printf-style formatting, reading the arguments the way the guest passes them.
//
// Each conversion is rebuilt as a host format with the same flags, width and precision and the
// argument converted to the host type of the same width, so the text follows C's printf rules
// exactly. Supported: d i u o x X c s p %, the flags "-+ #0", width and precision (also "*"),
// and the length modifiers hh h l ll j z t. %p prints like %#x ("0x0" for null). A conversion
// the runtime does not know is copied to the output as written.
#include <cstdio>
#include <string>

#include "runtime_internal.h"

namespace tessel::runtime {
namespace {

bool is_flag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

template <typename T>
std::string host_format(const std::string& spec, T value) {
  const int n = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), spec.c_str(), value);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

std::string format_report(std::string_view format, const ReportArgs& args) {
  std::string out;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    const std::size_t start = i++;
    std::string spec = "%";
    while (i < format.size() && is_flag(format[i])) spec += format[i++];
    // Width and precision; "*" takes an int argument, as printf does.
    for (int part = 0; part < 2; ++part) {
      if (part == 1) {
        if (i >= format.size() || format[i] != '.') break;
        spec += format[i++];
      }
      if (i < format.size() && format[i] == '*') {
        spec += std::to_string(static_cast<std::int32_t>(args.next32()));
        ++i;
      } else {
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') spec += format[i++];
      }
    }
    // A negative "*" width means left-justified; snprintf accepts "%-5d" but not "%-5" after
    // another "-"; writing the number into the conversion keeps that behaviour for widths. A negative
    // precision means "none": drop it.
    if (const std::size_t dot = spec.find('.');
        dot != std::string::npos && dot + 1 < spec.size() && spec[dot + 1] == '-') {
      spec.erase(dot);
    }
    int length = 0;  // 0: int, 1: long long
    while (i < format.size()) {
      const char m = format[i];
      if (m == 'l' && i + 1 < format.size() && format[i + 1] == 'l') {
        length = 1;
        i += 2;
      } else if (m == 'j' || m == 'q' || m == 'L') {
        length = 1;
        ++i;
      } else if (m == 'h' || m == 'l' || m == 'z' || m == 't') {
        spec += m == 'h' ? "h" : "";
        ++i;
      } else {
        break;
      }
    }
    if (i >= format.size()) {
      out.append(format.substr(start));
      break;
    }
    const char conversion = format[i++];
    switch (conversion) {
      case 'd':
      case 'i':
        if (length == 1) {
          out += host_format(spec + "lld", static_cast<long long>(args.next64()));
        } else {
          out += host_format(spec + conversion, static_cast<std::int32_t>(args.next32()));
        }
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        if (length == 1) {
          out += host_format(spec + "ll" + conversion, static_cast<unsigned long long>(args.next64()));
        } else {
          out += host_format(spec + conversion, static_cast<std::uint32_t>(args.next32()));
        }
        break;
      case 'c': out += host_format(spec + "c", static_cast<int>(static_cast<unsigned char>(args.next32()))); break;
      case 's': {
        const std::uint32_t address = args.next32();
        const std::string text = address == 0 ? std::string("(null)") : args.string(address);
        out += host_format(spec + "s", text.c_str());
        break;
      }
      case 'p': {
        const std::uint32_t value = args.next32();
        out += value == 0 ? host_format(spec + "s", "0x0") : host_format(spec + "#x", value);
        break;
      }
      case '%': out += '%'; break;
      default: out.append(format.substr(start, i - start)); break;
    }
  }
  return out;
}

}  // namespace tessel::runtime
