#include "tokenizer.h"

#include <algorithm>
#include <unordered_map>

namespace qvw {

void appendTokens(const Vocabulary &vocab, const std::string &text, std::vector<Token> &out)
{
    std::unordered_map<std::string, Token> ids;
    size_t longest = 0;
    for (Token t = 0; t < vocab.special.eot; ++t) {
        const std::string &s = vocab.text[size_t(t)];
        if (!s.empty() && ids.emplace(s, t).second)
            longest = std::max(longest, s.size());
    }
    for (size_t pos = 0; pos < text.size();) {
        size_t length = std::min(longest, text.size() - pos);
        for (; length > 0; --length) {
            const auto it = ids.find(text.substr(pos, length));
            if (it != ids.end()) {
                out.push_back(it->second);
                break;
            }
        }
        pos += std::max<size_t>(length, 1);
    }
}

} // namespace qvw
