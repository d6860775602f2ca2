#include "code_stream.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "analysis/parallel_for.h"
#include "plan/module_plan.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;

// Every function built once for its call node and frame summary, dropped at once, by `jobs`
// workers (on this thread for one).
void summarize_functions(const FunctionList& functions, const codegen::FileSetWriter& files,
                         const plan::ImportStubs& imports, unsigned jobs, std::vector<plan::CallNode>& nodes,
                         std::vector<analysis::FrameSummary>& frames) {
  const std::vector<ir::FunctionRef>& refs = files.functions();
  const ir::EntryIndex& entries = files.entries();
  nodes.reserve(refs.size() + 1);  // the module plan adds the node of calls through CTR
  nodes.resize(refs.size());
  frames.resize(refs.size());
  const auto summarize = [&](std::size_t, std::size_t i) {
    const ir::IRFunction body = functions.body(i, refs[i]);
    plan::FunctionSummary summary = plan::summarize_function(body, entries, imports);
    nodes[i] = std::move(summary.node);
    frames[i] = std::move(summary.frame);
  };
  if (jobs <= 1) {
    for (std::size_t i = 0; i < nodes.size(); ++i) summarize(0, i);  // the first failure stops it
  } else {
    analysis::parallel_for(nodes.size(), jobs, summarize);
  }
}

// Builds, plans and prints function i.
void print_function(const FunctionList& functions, const codegen::FileSetWriter& files, std::size_t i,
                    const plan::ModulePlan& plan, codegen::FunctionPrinter& printer, codegen::TextOut& out) {
  const ir::IRFunction function = functions.body(i, files.functions()[i]);
  printer.emit_function(function, plan::plan_function(plan, function), out);
  if (functions.on_printed) functions.on_printed();
}

}  // namespace

FunctionList FunctionList::of(const ir::IRModule& module) {
  FunctionList list;
  list.refs.reserve(module.functions.size());
  for (const ir::IRFunction& function : module.functions) list.refs.push_back({function.entry, function.name});
  list.body = [&module](std::size_t i, const ir::FunctionRef&) { return module.functions[i]; };
  return list;
}

CodeStream::CodeStream(const ir::IRModule& module, FunctionList functions, const rpx::RpxModule& rpx,
                       codegen::NamingContext naming, codegen::EmitConfig config)
    : rpx_(rpx),
      files_(module, std::move(functions.refs), rpx, std::move(naming), std::move(config)),
      functions_(std::move(functions)) {}

CodeStream::CodeStream(const ir::IRModule& module, const rpx::RpxModule& rpx, codegen::NamingContext naming,
                       codegen::EmitConfig config)
    : CodeStream(module, FunctionList::of(module), rpx, std::move(naming), std::move(config)) {}

std::string CodeStream::emit_text() {
  const plan::ImportStubs imports = plan::import_stubs(rpx_);
  std::vector<plan::CallNode> nodes;
  std::vector<analysis::FrameSummary> frames;
  summarize_functions(functions_, files_, imports, 1, nodes, frames);
  codegen::TextOut text;
  files_.front_text(text);
  const plan::ModulePlan plan = plan::plan_module(rpx_, files_.entries(), std::move(nodes), std::move(frames), imports);
  codegen::FunctionPrinter printer = files_.printer(plan.so_clear);
  for (std::size_t i = 0; i < files_.functions().size(); ++i)
    print_function(functions_, files_, i, plan, printer, text);
  return text.take();
}

// Calls meet CPUState only in the registers their callees may touch, so every function is
// summarised first; then one thread joins the summaries into the module plan while this one
// writes the header, data and registration files, which need only the names. A failed write
// returns once the join has ended. Parts are independent once the header has fixed every name,
// so `jobs` workers print them, each with a printer and a part writer of its own taking the next
// chunk of functions.
bool CodeStream::emit(const fs::path& out) {
  const unsigned jobs = files_.config().jobs;
  const plan::ImportStubs imports = plan::import_stubs(rpx_);
  std::vector<plan::CallNode> nodes;
  std::vector<analysis::FrameSummary> frames;
  std::exception_ptr summary_failure;
  try {
    summarize_functions(functions_, files_, imports, jobs, nodes, frames);
  } catch (...) {
    summary_failure = std::current_exception();
  }
  plan::ModulePlan plan;
  std::jthread planning;
  if (!summary_failure) {
    planning = std::jthread([&] {
      try {
        plan = plan::plan_module(rpx_, files_.entries(), std::move(nodes), std::move(frames), imports);
      } catch (...) {
        summary_failure = std::current_exception();
      }
    });
  }
  if (!files_.write_front(out)) return false;
  if (planning.joinable()) planning.join();
  if (summary_failure) std::rethrow_exception(summary_failure);

  const std::size_t chunks = files_.chunks();
  std::vector<std::vector<fs::path>> pieces(chunks);
  std::vector<char> failed(chunks, 0);
  const std::size_t workers = std::min<std::size_t>(chunks, std::max(1u, jobs));
  std::vector<codegen::FunctionPrinter> printers(workers, files_.printer(plan.so_clear));
  std::vector<codegen::PartWriter> writers;
  writers.reserve(workers);
  for (std::size_t k = 0; k < workers; ++k) writers.emplace_back(files_, out);
  try {
    analysis::parallel_for(chunks, jobs, [&](std::size_t worker, std::size_t chunk) {
      codegen::PartWriter& writer = writers[worker];
      writer.begin(chunk, pieces[chunk]);
      const auto [first, end] = files_.chunk(chunk);
      for (std::size_t i = first; i < end; ++i) {
        print_function(functions_, files_, i, plan, printers[worker], writer.start_function());
        if (!writer.end_function()) {
          failed[chunk] = 1;
          return;
        }
      }
      failed[chunk] = !writer.end();
    });
  } catch (...) {
    codegen::FileSetWriter::remove_pieces(pieces, 0);
    throw;
  }
  return files_.finish(out, pieces, failed);
}

}  // namespace tessel
