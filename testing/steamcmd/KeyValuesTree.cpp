/*
 * Reads KeyValues text into a tree of KvNode and writes a tree back as text. ParseKeyValues sets
 * up a Lexer, and ParseInto recurses once per block, storing through KvNode::Set and
 * KvNode::Block; a repeated leaf therefore keeps its last value and repeated blocks merge into
 * one. WriteKeyValues walks the children in stored order.
 */
#include "KeyValuesTree.h"

namespace sim {

KvNode* KvNode::Find(std::string_view childKey) {
  for (auto& c : children) {
    if (c.key == childKey) return &c;
  }
  return nullptr;
}

const KvNode* KvNode::Find(std::string_view childKey) const {
  for (const auto& c : children) {
    if (c.key == childKey) return &c;
  }
  return nullptr;
}

// The returned reference points into the children vector, so a later Block or Set on the same node
// may move the element and leave the reference dangling.
KvNode& KvNode::Block(std::string_view childKey) {
  for (auto& c : children) {
    if (c.key == childKey && c.isBlock) return c;
  }
  KvNode n;
  n.key = std::string(childKey);
  n.isBlock = true;
  children.push_back(std::move(n));
  return children.back();
}

void KvNode::Set(std::string_view childKey, std::string_view childValue) {
  for (auto& c : children) {
    if (c.key == childKey && !c.isBlock) {
      c.value = std::string(childValue);
      return;
    }
  }
  KvNode n;
  n.key = std::string(childKey);
  n.value = std::string(childValue);
  children.push_back(std::move(n));
}

std::string KvNode::Get(std::string_view childKey, std::string_view fallback) const {
  const KvNode* c = Find(childKey);
  if (c == nullptr || c->isBlock) return std::string(fallback);
  return c->value;
}

namespace {

enum class Tok { End, Open, Close, Text };

struct Lexer {
  std::string_view s;
  size_t pos = 0;

  Tok Next(std::string& out) {
    // Loops because blanks and further comments can follow a comment.
    for (;;) {
      while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\r' || s[pos] == '\n')) ++pos;
      if (pos + 1 < s.size() && s[pos] == '/' && s[pos + 1] == '/') {
        while (pos < s.size() && s[pos] != '\n') ++pos;
        continue;
      }
      break;
    }
    if (pos >= s.size()) return Tok::End;
    char c = s[pos];
    if (c == '{') { ++pos; return Tok::Open; }
    if (c == '}') { ++pos; return Tok::Close; }
    // Cleared for text tokens alone; for braces and the end of input, out keeps its old content.
    out.clear();
    if (c == '"') {
      ++pos;
      while (pos < s.size() && s[pos] != '"') out += s[pos++];
      // There are no escapes, so a backslash is an ordinary character. A quote left open runs to
      // the end of the text.
      if (pos < s.size()) ++pos;
      return Tok::Text;
    }
    while (pos < s.size() && s[pos] != ' ' && s[pos] != '\t' && s[pos] != '\r' && s[pos] != '\n' &&
           s[pos] != '{' && s[pos] != '}' && s[pos] != '"') {
      out += s[pos++];
    }
    return Tok::Text;
  }
};

bool ParseInto(Lexer& lx, KvNode& parent, int depth) {
  std::string key;
  std::string value;
  for (;;) {
    Tok t = lx.Next(key);
    // The end of input is right at the top level only; inside a block it means a missing '}'. The
    // next line holds the reverse for '}'.
    if (t == Tok::End) return depth == 0;
    if (t == Tok::Close) return depth > 0;
    if (t == Tok::Open) return false;
    Tok v = lx.Next(value);
    if (v == Tok::Text) {
      parent.Set(key, value);
    } else if (v == Tok::Open) {
      // Bounds the recursion: 65 nested blocks are accepted and the 66th fails.
      if (depth > 64) return false;
      KvNode& b = parent.Block(key);
      if (!ParseInto(lx, b, depth + 1)) return false;
    } else {
      return false;
    }
  }
}

}  // namespace

// After a failure root still holds what was read so far, so a caller has to discard it.
bool ParseKeyValues(std::string_view text, KvNode& root) {
  Lexer lx{text};
  return ParseInto(lx, root, 0);
}

std::string WriteKeyValues(const KvNode& node, int depth) {
  std::string tabs(static_cast<size_t>(depth), '\t');
  std::string out;
  if (!node.isBlock) {
    out += tabs + "\"" + node.key + "\"\t\t\"" + node.value + "\"\r\n";
    return out;
  }
  out += tabs + "\"" + node.key + "\"\r\n" + tabs + "{\r\n";
  for (const auto& c : node.children) out += WriteKeyValues(c, depth + 1);
  out += tabs + "}\r\n";
  return out;
}

}  // namespace sim
