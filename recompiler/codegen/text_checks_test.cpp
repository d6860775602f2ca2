/*
 * Runs generated_text_error over small programs, each paired with the exact message it must return
 * or an empty string for a pass.
 */
#include "codegen/text_checks.h"

#include <gtest/gtest.h>

namespace tessel::codegen {
namespace {

TEST(TextChecks, FindsWhatACompilerWouldRejectFirst) {
  const struct {
    const char* name;
    const char* text;
    // Compared whole, so wording and offset must match exactly.
    const char* error;  // empty: passes
  } cases[] = {
      {"function with a loop", "void f(CPUState* cpu) {\n  L_1: ;\n    if (x) goto L_1;\n}\n", ""},
      {"comments, literals and directives hide brackets",
       "#include <a(>\nvoid f() { // )\n  /* } */ g(\")\", '(');\n}\n", ""},
      {"a label only another function defines", "void f() {\n  L_1: ;\n}\nvoid g() {\n  goto L_1;\n}\n",
       "goto L_1 names no label of its function"},
      {"an unclosed brace", "void f() {\n  g();\n", "unclosed { at the end"},
      {"a parenthesis too many", "void f() { g()); }\n", "unbalanced ) at offset 14"},
      {"a label defined twice", "void f() {\n  L_1: ;\n  L_1: ;\n}\n", "label L_1 defined twice"},
      {"scope and case labels are no labels", "void f() { switch (x) {\n  case 1: goto L_2;\n  L_2: ;\n} }\n", ""},
      {"an unterminated comment", "void f() { /* }\n", "unterminated comment at offset 11"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(generated_text_error(c.text), c.error) << c.name;
  }
}

}  // namespace
}  // namespace tessel::codegen
