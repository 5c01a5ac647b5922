#pragma once
// A small KeyValues text tree for the simulated SteamCMD: enough to read back the manifests it
// wrote earlier and to write them in the layout the command-line client uses (every name and
// value in double quotes, tabs between them, braces on lines of their own).

#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct KvNode {
  std::string key;
  std::string value;  // leaf value; unused for blocks
  bool isBlock = false;
  std::vector<KvNode> children;

  // First child with this key (exact, case-sensitive), or nullptr.
  KvNode* Find(std::string_view childKey);
  const KvNode* Find(std::string_view childKey) const;
  // The child block with this key, created (appended) when missing.
  KvNode& Block(std::string_view childKey);
  // Sets a leaf value, replacing an existing leaf of that key or appending a new one.
  void Set(std::string_view childKey, std::string_view childValue);
  // Value of a leaf child, or the fallback.
  std::string Get(std::string_view childKey, std::string_view fallback = {}) const;
};

// Parses KeyValues text into the children of `root`. Accepts quoted and bare tokens, "//"
// comments and braces anywhere. Returns false on unbalanced braces or a dangling key.
bool ParseKeyValues(std::string_view text, KvNode& root);

// Writes one node (a block or a leaf) with `depth` tabs of indentation, lines ended by CR LF.
std::string WriteKeyValues(const KvNode& node, int depth = 0);

}  // namespace sim
