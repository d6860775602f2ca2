// The generated file set of one module: a header, a data file, a registration file and numbered
// part files (in image mode also the executable image blob and its loader), rewriting only files
// whose content changed and archiving part files that are no longer made.
//
// The header names every function first, which fixes the names every body and call prints; the
// part files then take the functions in chunks of functions_per_part, each chunk cut into pieces
// by size (PartWriter) on whichever thread prints it. The pieces are numbered in chunk order once
// every chunk is printed, so the files are the same whatever the number of workers.
//
// Failures return false and leave one message in error().
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codegen/function_printer.h"
#include "codegen/naming_context.h"
#include "codegen/text_out.h"
#include "ir/ir.h"
#include "rpx/rpx_module.h"

namespace tessel::codegen {

class FileSetWriter {
 public:
  // `module` gives the name, the symbols and the data sections; the functions are `functions`,
  // in module order.
  FileSetWriter(const ir::IRModule& module, std::vector<ir::FunctionRef> functions, const rpx::RpxModule& rpx,
                NamingContext naming, EmitConfig config);

  const std::vector<ir::FunctionRef>& functions() const { return functions_; }
  const ir::EntryIndex& entries() const { return names_->entries; }
  const EmitConfig& config() const { return config_; }
  const std::string& error() const { return error_; }

  // The header, data and registration files into `out` (created with its parents).
  bool write_front(const std::filesystem::path& out);
  // The same files one after another in `text`, then the prologue the functions follow.
  void front_text(TextOut& text);
  // A printer with the names the header fixed (or, before the header, names of its own making).
  FunctionPrinter printer(bool so_clear) const;

  // The chunks of functions_per_part functions the part files are cut from: [first, end) of
  // functions().
  std::size_t chunks() const;
  std::pair<std::size_t, std::size_t> chunk(std::size_t k) const;
  // Once every chunk is printed: its pieces (PartWriter) become the numbered part files, in
  // chunk order (failed[k]: chunk k stopped at its last piece, which could not be written);
  // then the image files in image mode, and the archive of stale parts.
  bool finish(const std::filesystem::path& out, std::vector<std::vector<std::filesystem::path>>& pieces,
              const std::vector<char>& failed);
  // Removes the pieces of chunks from `from_chunk` on (after a failure).
  static void remove_pieces(std::vector<std::vector<std::filesystem::path>>& pieces, std::size_t from_chunk);

  static bool write_text_if_changed(const std::filesystem::path& path, std::string_view text);

 private:
  friend class PartWriter;
  std::string file_prologue() const;
  void emit_header(TextOut& out);
  void emit_data(std::ostream& out);
  void emit_registration(TextOut& out);
  bool emit_data_file(const std::filesystem::path& path);
  // Image mode (ppc_image.cpp): M_ppc_image.bin, the code sections back to back, and the loader
  // M_ppc_image.cpp that checks the blob and copies it into guest memory.
  bool emit_ppc_image(const std::filesystem::path& out);
  bool archive_stale_parts(const std::filesystem::path& out, const std::vector<std::string>& written);
  const std::string& name_of(const ir::FunctionRef& function) const;
  bool fail(std::string message);

  const ir::IRModule& module_;
  std::vector<ir::FunctionRef> functions_;
  const rpx::RpxModule& rpx_;
  std::shared_ptr<ModuleNames> names_;
  EmitConfig config_;
  std::string error_;
};

// Prints one worker's chunks into pieces of at most part_bytes (but one function each) and writes
// each piece beside the part files, named in the chunk's list of pieces. One per worker: the
// buffer is kept from piece to piece, so that megabytes of fresh memory are not mapped and
// zeroed for every part.
class PartWriter {
 public:
  PartWriter(const FileSetWriter& files, std::filesystem::path out);

  void begin(std::size_t chunk, std::vector<std::filesystem::path>& pieces);
  // Each function's text goes into text() between start_function and end_function.
  TextOut& start_function();
  // False when a piece cannot be written.
  bool end_function();
  bool end();  // writes the chunk's last piece

 private:
  bool write_piece(std::string_view text);

  const FileSetWriter& files_;
  std::filesystem::path out_;
  std::string prologue_;
  TextOut text_;
  std::size_t chunk_ = 0;
  std::vector<std::filesystem::path>* pieces_ = nullptr;
  std::size_t before_ = 0;  // the text's size before the current function
};

}  // namespace tessel::codegen
