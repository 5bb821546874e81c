#pragma once

#include <string>
#include <vector>

#include "vocabulary.h"

namespace qvw {

// Appends the tokens of `text` by taking, at each position, the longest
// vocabulary entry that matches there. The ggml file carries no merge table,
// so this is an approximation of the model's own tokenisation, good enough
// for prompts; bytes no token starts with are skipped.
void appendTokens(const Vocabulary &vocab, const std::string &text, std::vector<Token> &out);

} // namespace qvw
