// VantorSetup: parses the command line and hands over to one front end: the input-binding
// editor, the setup window, or the terminal setup.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "build.h"
#include "console.h"
#include "editor.h"
#include "options.h"
#include "window.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    vtr::CommandLine command = vtr::parse_command_line(arguments);
    if (command.help) {
      std::cout << vtr::usage_text();
      return 0;
    }
    const std::filesystem::path self = vtr::resolve_self(argc > 0 ? argv[0] : "");
    vtr::resolve_locations(command.options, self);
    if (command.controls) return vtr::open_controls_editor(command.controls_dir) ? 0 : 1;
    if (command.gui || !command.cli) return vtr::run_gui(command.options, self);
    std::cout << std::unitbuf;
    const int status = vtr::install(command.options);
    vtr::console::finish();
    return status;
  } catch (const std::exception& e) {
    vtr::console::finish();
    std::cerr << "Setup failed: " << e.what() << "\n";
    return 1;
  }
}
