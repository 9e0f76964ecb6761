/*
 * Keeps a small registry, two root keys with nested keys and typed values, in memory and in one
 * text file under the data root. A call locks the store, lets Ensure load the file of the current
 * data root, resolves its handle to a node and then reads or changes that node. Each change is
 * saved at once by writing the whole tree, and it is taken back in memory when the save fails, so
 * both sides stay equal. Handles are numbers in a table, not pointers, so a stale one is refused
 * instead of followed.
 */
#include "platform/win/registry.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win/code_page.h"
#include "platform/win/data_root.h"

namespace {

constexpr const char kStoreName[] = ".plivex-registry";
constexpr const char kHeader[] = "plivex-registry 1";
// Keys nest at most this deep below a root, as in the system registry; it also bounds the recursion
// that saving and tearing down the tree needs.
constexpr size_t kMaxKeyDepth = 512;

// Orders key and value names without regard to case, so "System" and "SYSTEM" are the same map
// entry. The spelling used first is the one that stays.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return CompareNoCaseText(a, b) < 0; }
};

struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;
};

// One key. Children are shared because an open handle must keep its node alive after the key is
// deleted; the parent link is a plain pointer, since a shared one would form a cycle and the nodes
// would not be freed. A null parent marks a root.
struct Node {
  std::string name;
  Node* parent = nullptr;
  std::map<std::string, std::shared_ptr<Node>, NoCaseLess> children;
  // Kept in the order they were added, which is the order RegEnumValueA reports; names are unique
  // without regard to case.
  std::vector<Value> values;
  // Set when the key leaves the tree while handles may still hold the node; Resolve then answers
  // ERROR_KEY_DELETED for them.
  bool deleted = false;

  Value* FindValue(std::string_view n) {
    for (auto& v : values) {
      if (EqualNoCaseText(v.name, n)) return &v;
    }
    return nullptr;
  }
  // Gives values.size() when the name is missing. Callers that must undo a change use the index
  // rather than a pointer, because erasing and inserting move the elements.
  size_t ValueIndex(std::string_view n) const {
    for (size_t i = 0; i < values.size(); ++i) {
      if (EqualNoCaseText(values[i].name, n)) return i;
    }
    return values.size();
  }
  Node* Child(const std::string& n) {
    auto it = children.find(n);
    return it == children.end() ? nullptr : it->second.get();
  }
};

struct Tree {
  std::shared_ptr<Node> hklm = std::make_shared<Node>();
  std::shared_ptr<Node> hkcr = std::make_shared<Node>();
  Tree() {
    hklm->name = "HKEY_LOCAL_MACHINE";
    hkcr->name = "HKEY_CLASSES_ROOT";
  }
};

struct OpenKey {
  std::shared_ptr<Node> node;
  REGSAM access = 0;
};

// ---- Text form ----

void AppendQuoted(std::string& out, std::string_view bytes) {
  static const char hex[] = "0123456789ABCDEF";
  out += '"';
  for (char ch : bytes) {
    auto b = static_cast<uint8_t>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b >= 0x20 && b < 0x7F) {
      out += ch;
    } else {
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  out += '"';
}

// Writes a key line with the full path from the root, then the key's values, then its children.
// Values carry no path of their own and belong to the key line before them, so they must come out
// before the first child. A key without values still gets its line and so survives a reload.
void WriteNode(std::string& out, const Node& node, std::vector<const Node*>& path) {
  path.push_back(&node);
  out += "key";
  for (const Node* n : path) {
    out += ' ';
    AppendQuoted(out, n->name);
  }
  out += '\n';
  for (const auto& v : node.values) {
    out += "value ";
    AppendQuoted(out, v.name);
    out += ' ';
    out += std::to_string(v.type);
    out += ' ';
    AppendQuoted(out, v.data);
    out += '\n';
  }
  for (const auto& [name, child] : node.children) WriteNode(out, *child, path);
  path.pop_back();
}

std::string Serialize(const Tree& tree) {
  std::string out = kHeader;
  out += '\n';
  std::vector<const Node*> path;
  WriteNode(out, *tree.hklm, path);
  WriteNode(out, *tree.hkcr, path);
  return out;
}

// Reads one line from left to right. Each step moves past what it accepts and gives false on a
// mismatch; after a failure the position may already have moved, so callers drop the line instead
// of trying another form.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : s_(line) {}
  bool AtEnd() const { return i_ >= s_.size(); }
  bool Word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  bool Space() {
    if (i_ >= s_.size() || s_[i_] != ' ') return false;
    ++i_;
    return true;
  }
  bool Number(DWORD& out) {
    size_t start = i_;
    uint64_t v = 0;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
      v = v * 10 + static_cast<uint64_t>(s_[i_] - '0');
      // The test inside the loop stops before the 64-bit sum could overflow: 4294967295 is
      // accepted and 4294967296 refused. The limit of ten digits below also refuses long runs of
      // leading zeros.
      if (v > 0xFFFFFFFFull) return false;
      ++i_;
    }
    out = static_cast<DWORD>(v);
    return i_ > start && i_ - start <= 10;
  }
  bool Quoted(std::string& out) {
    out.clear();
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    ++i_;
    while (i_ < s_.size()) {
      char ch = s_[i_++];
      if (ch == '"') return true;
      if (ch != '\\') {
        auto b = static_cast<uint8_t>(ch);
        // Raw control and non-ASCII bytes are refused because AppendQuoted writes them only as \x
        // escapes; finding one means the text did not come from Serialize unchanged.
        if (b < 0x20 || b >= 0x7F) return false;
        out += ch;
        continue;
      }
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      if (e == '"' || e == '\\') {
        out += e;
      } else if (e == 'x') {
        if (i_ + 2 > s_.size()) return false;
        int hi = HexDigit(s_[i_]), lo = HexDigit(s_[i_ + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i_ += 2;
      } else {
        return false;
      }
    }
    return false;
  }

 private:
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }
  std::string_view s_;
  size_t i_ = 0;
};

// A backslash separates keys in a subkey path and a NUL ends a C string, so a key with either in
// its name could not be reached through the API.
bool ValidKeyName(const std::string& name) {
  return !name.empty() && name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// Builds the tree from the text form. The header must be the first line; after it, blank lines and
// lines starting with '#' are skipped. On false the tree may be partly filled, so callers parse
// into a fresh one and use it only on success.
bool Parse(std::string_view text, Tree& tree) {
  size_t pos = 0;
  bool sawHeader = false;
  Node* current = nullptr;
  // Where each value read so far sits in its key, so that a large file is read in n log n.
  std::map<const Node*, std::map<std::string, size_t, NoCaseLess>> valueIndex;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!sawHeader) {
      if (line != kHeader) return false;
      sawHeader = true;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    LineReader r(line);
    if (r.Word("key")) {
      std::string root;
      if (!r.Space() || !r.Quoted(root)) return false;
      Node* node;
      if (EqualNoCaseCp1252(root, "HKEY_LOCAL_MACHINE")) {
        node = tree.hklm.get();
      } else if (EqualNoCaseCp1252(root, "HKEY_CLASSES_ROOT")) {
        node = tree.hkcr.get();
      } else {
        return false;
      }
      size_t depth = 0;
      while (!r.AtEnd()) {
        // Counts levels below the root, so level 512 is accepted and level 513 refused, the same
        // limit that RegCreateKeyExA applies.
        if (++depth > kMaxKeyDepth) return false;
        std::string name;
        if (!r.Space() || !r.Quoted(name) || !ValidKeyName(name)) return false;
        Node* child = node->Child(name);
        if (!child) {
          auto made = std::make_shared<Node>();
          made->name = name;
          made->parent = node;
          child = made.get();
          node->children.emplace(name, std::move(made));
        }
        node = child;
      }
      current = node;
    } else if (r.Word("value")) {
      Value v;
      if (!current || !r.Space() || !r.Quoted(v.name) || !r.Space() || !r.Number(v.type) || !r.Space() ||
          !r.Quoted(v.data) || !r.AtEnd()) {
        return false;
      }
      if (v.name.find('\0') != std::string::npos) return false;
      // A value named twice under one key keeps its first position but takes the later content.
      // The same key may also appear on several key lines; its values are then merged.
      auto [at, fresh] = valueIndex[current].emplace(v.name, current->values.size());
      if (fresh) {
        current->values.push_back(std::move(v));
      } else {
        current->values[at->second] = std::move(v);
      }
    } else {
      return false;
    }
  }
  return sawHeader;
}

// ---- The store ----

class Store {
 public:
  std::mutex mutex;

  // Makes sure the tree in memory is that of the current data root's file.
  void Ensure() {
    std::string file = RegistryStoreFile();
    // A changed data root means another file, and loading it also clears the handle table, so
    // handles opened under the old root become invalid.
    if (loaded_ && file == file_) return;
    Load(file);
  }

  void Load(const std::string& file) {
    file_ = file;
    loaded_ = true;
    tree_ = Tree();
    handles_.clear();
    std::string text;
    if (!ReadWhole(file, text)) return;
    Tree parsed;
    if (Parse(text, parsed)) {
      tree_ = std::move(parsed);
    } else {
      // An unreadable text is moved aside and the store starts empty. Without the rename, the next
      // save would replace the file and its content would be lost.
      std::string aside = file + ".damaged";
      std::rename(file.c_str(), aside.c_str());
    }
  }

  void Reload() { Load(RegistryStoreFile()); }

  // Resolves a handle; nullptr with the error in `err`.
  std::shared_ptr<Node> Resolve(HKEY key, REGSAM needed, LONG& err) {
    if (key == HKEY_LOCAL_MACHINE) return tree_.hklm;
    if (key == HKEY_CLASSES_ROOT) return tree_.hkcr;
    auto it = handles_.find(reinterpret_cast<uintptr_t>(key));
    if (it == handles_.end()) {
      err = static_cast<LONG>(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (it->second.node->deleted) {
      err = static_cast<LONG>(ERROR_KEY_DELETED);
      return nullptr;
    }
    if ((it->second.access & needed) != needed) {
      err = static_cast<LONG>(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    return it->second.node;
  }

  HKEY NewHandle(std::shared_ptr<Node> node, REGSAM access) {
    // Numbers keep counting up, even across a reload that empties the table, so an old handle does
    // not come to mean a newly opened key.
    uintptr_t id = next_++;
    handles_[id] = OpenKey{std::move(node), access};
    return reinterpret_cast<HKEY>(id);
  }

  bool Close(HKEY key) { return handles_.erase(reinterpret_cast<uintptr_t>(key)) > 0; }

  static bool IsRoot(HKEY key) { return key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT; }

  // Writes the whole tree; ERROR_SUCCESS or the cause.
  LONG Save() {
    std::string text = Serialize(tree_);
    std::string dir = DataRootFolder();
    std::string tmpl = dir + "/" + kStoreName + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return static_cast<LONG>(Win32ErrorFromErrno(errno));
    size_t done = 0;
    while (done < text.size()) {
      // write may take fewer bytes than asked for, so the loop continues from `done`; an
      // interruption by a signal is simply retried.
      ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Abandon(fd, name.data(), errno);
      }
      done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a power loss could leave the new
    // name pointing at incomplete content.
    if (fsync(fd) != 0) return Abandon(fd, name.data(), errno);
    if (close(fd) != 0) {
      int e = errno;
      unlink(name.data());
      return static_cast<LONG>(Win32ErrorFromErrno(e));
    }
    if (hook_ && !hook_()) return static_cast<LONG>(ERROR_CANTWRITE);
    if (std::rename(name.data(), file_.c_str()) != 0) {
      int e = errno;
      unlink(name.data());
      return static_cast<LONG>(Win32ErrorFromErrno(e));
    }
    // Syncing the folder makes the rename itself durable. Its result is not reported, because the
    // new file is already in place by then.
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
      fsync(dfd);
      close(dfd);
    }
    return static_cast<LONG>(ERROR_SUCCESS);
  }

  void SetHook(std::function<bool()> hook) { hook_ = std::move(hook); }

 private:
  static LONG Abandon(int fd, const char* name, int err) {
    close(fd);
    unlink(name);
    return static_cast<LONG>(Win32ErrorFromErrno(err));
  }

  static bool ReadWhole(const std::string& file, std::string& out) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
  }

  Tree tree_;
  std::map<uintptr_t, OpenKey> handles_;
  uintptr_t next_ = 0x100;
  std::string file_;
  bool loaded_ = false;
  std::function<bool()> hook_;
};

Store& TheStore() {
  static Store store;
  return store;
}

// Splits a subkey path; false for a malformed one.
bool SplitSubKey(const char* subKey, std::vector<std::string>& parts) {
  parts.clear();
  if (!subKey || !*subKey) return true;
  std::string_view s(subKey);
  if (s.back() == '\\') s.remove_suffix(1);
  if (s.empty()) return false;
  size_t pos = 0;
  while (true) {
    size_t end = s.find('\\', pos);
    std::string_view part = s.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (part.empty()) return false;
    parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return true;
}

std::shared_ptr<Node> Walk(std::shared_ptr<Node> node, const std::vector<std::string>& parts) {
  for (const auto& p : parts) {
    auto it = node->children.find(p);
    if (it == node->children.end()) return nullptr;
    node = it->second;
  }
  return node;
}

// Counts the steps up to the root: 0 for a root, 1 for a key directly below it.
size_t Depth(const Node& node) {
  size_t depth = 0;
  for (const Node* n = node.parent; n; n = n->parent) ++depth;
  return depth;
}

void MarkDeleted(Node& node, bool deleted) {
  node.deleted = deleted;
  for (auto& [n, c] : node.children) MarkDeleted(*c, deleted);
}

std::string ValueName(const char* name) { return name ? std::string(name) : std::string(); }

}  // namespace

// The requested rights are stored with the new handle and not checked here; they take effect when
// a later call resolves that handle. An empty subkey gives a second, independent handle to the
// same key.
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD /*options*/, REGSAM access, PHKEY result) {
  if (!result) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.Ensure();
  LONG err = 0;
  auto base = s.Resolve(key, 0, err);
  if (!base) return err;
  std::vector<std::string> parts;
  if (!SplitSubKey(subKey, parts)) return static_cast<LONG>(ERROR_BAD_PATHNAME);
  auto node = Walk(base, parts);
  if (!node) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  *result = s.NewHandle(std::move(node), access);
  return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD /*reserved*/, char* /*className*/, DWORD /*options*/,
                     REGSAM access, const void* /*security*/, PHKEY result, DWORD* disposition) {
  if (!result) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.Ensure();
  LONG err = 0;
  auto node = s.Resolve(key, 0, err);
  if (!node) return err;
  std::vector<std::string> parts;
  if (!SplitSubKey(subKey, parts)) return static_cast<LONG>(ERROR_BAD_PATHNAME);
  size_t i = 0;
  // Follows the part of the path that exists; afterwards `i` is the first missing component. With
  // "A" present, "A\B\C" stops at i = 1 with `node` at "A".
  for (; i < parts.size(); ++i) {
    auto it = node->children.find(parts[i]);
    if (it == node->children.end()) break;
    node = it->second;
  }
  if (i == parts.size()) {
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    *result = s.NewHandle(std::move(node), access);
    return static_cast<LONG>(ERROR_SUCCESS);
  }
  // Existing depth plus new levels: a key at depth 510 can take two more levels (512) but not
  // three. The check comes before any node is made, so a refusal needs no undo.
  if (Depth(*node) + (parts.size() - i) > kMaxKeyDepth) return static_cast<LONG>(ERROR_BAD_PATHNAME);
  if (!Store::IsRoot(key)) {
    // Creating below an opened key needs the right to do so.
    LONG e2 = 0;
    // Checked only once something has to be created, so opening an existing key through this call
    // works without the right.
    if (!s.Resolve(key, KEY_CREATE_SUB_KEY, e2)) return e2;
  }
  Node* attachAt = node.get();
  std::shared_ptr<Node> first;
  for (; i < parts.size(); ++i) {
    auto made = std::make_shared<Node>();
    made->name = parts[i];
    made->parent = node.get();
    node->children.emplace(parts[i], made);
    if (!first) first = made;
    node = made;
  }
  LONG saved = s.Save();
  if (saved != static_cast<LONG>(ERROR_SUCCESS)) {
    // Removing the topmost new node takes the whole new chain with it and leaves the keys that
    // were there before untouched.
    attachAt->children.erase(first->name);
    MarkDeleted(*first, true);
    return saved;
  }
  if (disposition) *disposition = REG_CREATED_NEW_KEY;
  *result = s.NewHandle(std::move(node), access);
  return static_cast<LONG>(ERROR_SUCCESS);
}

// Works without Resolve, so a handle whose key has been deleted can still be closed. Closing a
// root succeeds and changes nothing.
LONG RegCloseKey(HKEY key) {
  if (Store::IsRoot(key)) return static_cast<LONG>(ERROR_SUCCESS);
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<LONG>(s.Close(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.Ensure();
  LONG err = 0;
  auto node = s.Resolve(key, KEY_QUERY_VALUE, err);
  if (!node) return err;
  if (data && !dataSize) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  Value* v = node->FindValue(ValueName(valueName));
  if (!v) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  if (type) *type = v->type;
  auto size = static_cast<DWORD>(v->data.size());
  // Without a size pointer the call only tests that the value exists and reports its type. With a
  // size but no buffer it reports the size needed, so callers can ask first and allocate after.
  if (!dataSize) return static_cast<LONG>(ERROR_SUCCESS);
  if (data) {
    // A buffer that is too small gets no bytes, only the size needed; the type has already been
    // filled in by then.
    if (*dataSize < size) {
      *dataSize = size;
      return static_cast<LONG>(ERROR_MORE_DATA);
    }
    if (size) std::memcpy(data, v->data.data(), size);
  }
  *dataSize = size;
  return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                    DWORD dataSize) {
  if (!data && dataSize) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.Ensure();
  LONG err = 0;
  auto node = s.Resolve(key, KEY_SET_VALUE, err);
  if (!node) return err;
  std::string name = ValueName(valueName);
  std::string bytes(reinterpret_cast<const char*>(data), dataSize);
  // An existing value is changed in place and keeps its position and the spelling of its name; a
  // new one goes to the end, which is why the undo below can use pop_back.
  size_t index = node->ValueIndex(name);
  bool existed = index < node->values.size();
  Value old;
  if (existed) {
    old = node->values[index];
    node->values[index].type = type;
    node->values[index].data = std::move(bytes);
  } else {
    node->values.push_back(Value{name, type, std::move(bytes)});
  }
  LONG saved = s.Save();
  if (saved != static_cast<LONG>(ERROR_SUCCESS)) {
    if (existed) {
      node->values[index] = std::move(old);
    } else {
      node->values.pop_back();
    }
  }
  return saved;
}

LONG RegDeleteValueA(HKEY key, const char* valueName) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.Ensure();
  LONG err = 0;
  auto node = s.Resolve(key, KEY_SET_VALUE, err);
  if (!node) return err;
  size_t index = node->ValueIndex(ValueName(valueName));
  if (index >= node->values.size()) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  Value old = node->values[index];
  node->values.erase(node->values.begin() + static_cast<ptrdiff_t>(index));
  LONG saved = s.Save();
  if (saved != static_cast<LONG>(ERROR_SUCCESS)) {
    // Goes back to its old index, so a failed delete does not change the enumeration order.
    node->values.insert(node->values.begin() + static_cast<ptrdiff_t>(index), std::move(old));
  }
  return saved;
}

LONG RegDeleteKeyA(HKEY key, const char* subKey) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.Ensure();
  LONG err = 0;
  auto base = s.Resolve(key, 0, err);
  if (!base) return err;
  std::vector<std::string> parts;
  if (!SplitSubKey(subKey, parts)) return static_cast<LONG>(ERROR_BAD_PATHNAME);
  auto node = Walk(base, parts);
  if (!node) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  if (!node->parent) return static_cast<LONG>(ERROR_ACCESS_DENIED);  // a root
  // Only a key without subkeys can be deleted, so a tree has to be removed from the leaves up.
  // This also means that a live key's parent is not deleted, which keeps the plain parent pointers
  // valid.
  if (!node->children.empty()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
  Node* parent = node->parent;
  parent->children.erase(node->name);
  node->deleted = true;
  LONG saved = s.Save();
  if (saved != static_cast<LONG>(ERROR_SUCCESS)) {
    node->deleted = false;
    // `node` still owns the key after the erase, so the same object goes back with its values, and
    // handles opened earlier work again.
    parent->children.emplace(node->name, node);
  }
  return saved;
}

LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* /*reserved*/, char* className,
                   DWORD* classSize, FILETIME* lastWriteTime) {
  if (!name || !nameSize) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.Ensure();
  LONG err = 0;
  auto node = s.Resolve(key, KEY_ENUMERATE_SUB_KEYS, err);
  if (!node) return err;
  if (index >= node->children.size()) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
  // Keys come in name order without regard to case, not in order of creation. Adding or deleting a
  // key shifts the later indexes, so a caller that deletes while enumerating should not simply
  // count up.
  auto it = node->children.begin();
  std::advance(it, index);
  const std::string& n = it->second->name;
  // The size passed in counts the NUL and the size handed back does not: "Shell" needs 6 and
  // reports 5.
  if (n.size() + 1 > *nameSize) return static_cast<LONG>(ERROR_MORE_DATA);
  std::memcpy(name, n.c_str(), n.size() + 1);
  *nameSize = static_cast<DWORD>(n.size());
  if (className && classSize && *classSize) className[0] = '\0';
  if (classSize) *classSize = 0;
  if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
  return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* /*reserved*/, DWORD* type,
                   BYTE* data, DWORD* dataSize) {
  if (!name || !nameSize) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  if (data && !dataSize) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.Ensure();
  LONG err = 0;
  auto node = s.Resolve(key, KEY_QUERY_VALUE, err);
  if (!node) return err;
  if (index >= node->values.size()) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
  const Value& v = node->values[index];
  if (v.name.size() + 1 > *nameSize) return static_cast<LONG>(ERROR_MORE_DATA);
  auto size = static_cast<DWORD>(v.data.size());
  // Both buffers are checked before anything is copied, so a failed call leaves the name and data
  // buffers as they were.
  if (data && *dataSize < size) {
    *dataSize = size;
    return static_cast<LONG>(ERROR_MORE_DATA);
  }
  std::memcpy(name, v.name.c_str(), v.name.size() + 1);
  *nameSize = static_cast<DWORD>(v.name.size());
  if (type) *type = v.type;
  if (data && size) std::memcpy(data, v.data.data(), size);
  if (dataSize) *dataSize = size;
  return static_cast<LONG>(ERROR_SUCCESS);
}

std::string RegistryStoreFile() { return DataRootFolder() + "/" + kStoreName; }

// Reads the file again and drops every open handle; later calls with those handles get
// ERROR_INVALID_HANDLE.
void RegistryStoreReload() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.Reload();
}

// The hook runs inside Save, after the temporary file is written and before the rename; false
// makes the save fail with ERROR_CANTWRITE. It is called with the store's mutex held, so it must
// not call registry functions itself.
void SetRegistrySaveHook(std::function<bool()> hook) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.SetHook(std::move(hook));
}

// Works on a tree of its own and leaves the store alone. Comments and blank lines disappear, keys
// come out sorted and repeated values merge; on malformed text `out` is not changed.
bool RegistryStoreNormalizeText(std::string_view text, std::string& out) {
  Tree tree;
  if (!Parse(text, tree)) return false;
  out = Serialize(tree);
  return true;
}
