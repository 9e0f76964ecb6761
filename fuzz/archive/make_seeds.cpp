// Writes the seed corpus of the archive fuzz target: make_archive_seeds <folder>.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/archive/fuzz_classes.h"
#include "platform/framework/framework.h"

namespace {

void Write(const std::string& dir, const char* name, uint8_t mode, const std::vector<uint8_t>& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  // The target takes its first byte as the mode, so it goes before the archive bytes.
  out.put(static_cast<char>(mode));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Store(const std::vector<const CObject*>& objects) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  for (const CObject* o : objects) ar << o;
  ar.Close();
  return file.CopyContents();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_archive_seeds <folder>\n");
    return 2;
  }
  std::string dir = argv[1];

  // The leaf is on the heap because root's destructor deletes its children; root itself lives on
  // the stack.
  auto* leaf = new FLeaf;
  leaf->text = "Loop \xE9t\xE9";
  leaf->value = 0x12345678;
  leaf->f = 1.5f;
  leaf->d = -0.25;
  leaf->strings.Add("C:\\Tracks\\");
  leaf->strings.Add(CString('x', 300));
  leaf->dwords.Add(0xFFFFFFFF);
  leaf->bytes.Add(0xFF);

  FNode root;
  root.name = "root";
  root.children.Add(leaf);
  auto* inner = new FNode;
  inner->name = "inner";
  // The children are stored in order, leaf before inner, so this reference names an object already
  // read.
  inner->ref = leaf;
  auto* listed = new FLeaf;
  listed->text = "listed";
  inner->leaves.AddTail(listed);
  root.children.Add(inner);
  auto* bag = new FBag;
  bag->any.Add(leaf);
  bag->any.Add(nullptr);
  bag->anyList.AddTail(inner);
  bag->anything = bag;
  root.child = bag;
  root.ref = inner;
  root.words.Add(0xFFFE);
  FBag empty;
  empty.version = 0;

  // The low two bits choose the reading: 0 and 1 the round trip, 2 the plain rule, 3 the mix. Bits
  // 2 and 3 are clear in all four seeds, which gives a 64-byte buffer.
  Write(dir, "tree", 0, Store({&root, nullptr, &empty}));
  Write(dir, "tree-small-buffer", 1, Store({&root}));
  Write(dir, "plain", 2, Store({leaf, inner, leaf}));
  // Each record opens with its kind: 0, 3, 'abc' is a string of three characters, and 9, 2, 'zz' a
  // block of two bytes.
  Write(dir, "mixed", 3, {0,   3,    'a',  'b', 'c', 1, 0xFF, 0xFF, 1,   0,   0,   0,   2,   1,   0,    2,
                          'h', 'i',  3,    1,   0,   4, 3,    2,    1,   6,   'l', 'i', 'n', 'e', '\r', '\n',
                          7,   0xFF, 0xFF, 1,   0,   5, 0,    'F',  'L', 'e', 'a', 'f', 9,   2,   'z',  'z'});
  return 0;
}
