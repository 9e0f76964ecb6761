/*
 * Stores and reads the object graph of the archive fuzz target and keeps a set of every live
 * object. Constructors add to the set and destructors remove from it, so an object stays findable
 * when an exception breaks off a read. A node marks what it has read as owned, and
 * FreeAllFuzzObjects uses that mark to find the objects it must delete itself.
 */
#include "fuzz/archive/fuzz_classes.h"

#include <vector>

PLIVEX_IMPLEMENT_DYNAMIC(FBase, CObject)
PLIVEX_IMPLEMENT_SERIAL(FLeaf, FBase, 1)
PLIVEX_IMPLEMENT_SERIAL(FNode, FBase, 2)
PLIVEX_IMPLEMENT_SERIAL(FBag, FBase, 3)

std::unordered_set<FBase*>& FBase::Alive() {
  static std::unordered_set<FBase*> alive;
  return alive;
}

FBase::FBase() { Alive().insert(this); }
FBase::~FBase() { Alive().erase(this); }

void FLeaf::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << text << value << f << d;
  } else {
    ar >> text >> value >> f >> d;
  }
  strings.Serialize(ar);
  dwords.Serialize(ar);
  bytes.Serialize(ar);
}

FNode::~FNode() {
  children.DeleteAll();
  delete child;
  leaves.DeleteAll();
}

void FNode::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << name;
    children.SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(FBase));
    ar << child << ref;
    leaves.SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(FLeaf));
    words.Serialize(ar);
    return;
  }
  ar >> name;
  children.SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(FBase));
  for (int i = 0; i < children.GetSize(); ++i) static_cast<FBase*>(children[i])->owned = true;
  child = ar.ReadOwnedObject(PLIVEX_RUNTIME_CLASS(FBase), true);
  if (child) static_cast<FBase*>(child)->owned = true;
  // The reference points at an object read earlier, so it is not marked owned and the destructor
  // leaves it alone.
  ref = ar.ReadObjectReference(PLIVEX_RUNTIME_CLASS(FBase));
  leaves.SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(FLeaf));
  for (POSITION p = leaves.GetHeadPosition(); p;) static_cast<FBase*>(leaves.GetNext(p))->owned = true;
  words.Serialize(ar);
}

void FBag::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << version;
    if (version == 0) return;
    any.Serialize(ar);
    anyList.Serialize(ar);
    ar << anything;
    return;
  }
  ar >> version;
  if (version == 0) return;
  any.Serialize(ar);
  anyList.Serialize(ar);
  ar >> anything;
}

void RestrictToFuzzClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const CRuntimeClass* c : {PLIVEX_RUNTIME_CLASS(CObArray), PLIVEX_RUNTIME_CLASS(CObList),
                                 PLIVEX_RUNTIME_CLASS(CStringArray), PLIVEX_RUNTIME_CLASS(CDWordArray),
                                 PLIVEX_RUNTIME_CLASS(CWordArray), PLIVEX_RUNTIME_CLASS(CByteArray)})
    UnregisterRuntimeClass(c);
}

bool FreeAllFuzzObjects() {
  // Owners free what they own, so freeing the unowned ones frees everything.
  std::vector<FBase*> roots;
  // Roots are collected first because each delete erases from the set, which must not change while
  // it is walked.
  for (FBase* o : FBase::Alive())
    if (!o->owned) roots.push_back(o);
  for (FBase* o : roots) delete o;
  if (FBase::Alive().empty()) return true;
  std::vector<FBase*> stray(FBase::Alive().begin(), FBase::Alive().end());
  // What is left is marked owned but was reached from no root. Every node lets go of its children
  // in this loop before the next one deletes; otherwise a node would free an object that the next
  // loop deletes again.
  for (FBase* o : stray) {
    o->owned = false;
    if (auto* n = dynamic_cast<FNode*>(o)) {
      // Leave the children to their own turn.
      n->children.RemoveAll();
      n->child = nullptr;
      n->leaves.RemoveAll();
    }
  }
  for (FBase* o : stray) delete o;
  return false;
}
