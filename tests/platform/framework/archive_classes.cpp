/*
 * Registers the archive test classes and gives them their stored form. Loading must read the
 * fields in the order storing wrote them, as nothing marks where one ends.
 */
#include "tests/platform/framework/archive_classes.h"

PLIVEX_IMPLEMENT_SERIAL(TItem, CObject, 1)
PLIVEX_IMPLEMENT_SERIAL(TDerived, TItem, 1)
PLIVEX_IMPLEMENT_SERIAL(TOther, CObject, 3)
PLIVEX_IMPLEMENT_DYNAMIC(TDynamicOnly, CObject)
PLIVEX_IMPLEMENT_SERIAL(TNode, CObject, 2)

void TItem::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << value;
  } else {
    ar >> value;
  }
}

void TOther::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << word;
  } else {
    schemaSeen = ar.GetObjectSchema();
    ar >> word;
  }
}

// Frees the owned objects only; ref points to an object owned elsewhere, and deleting it could
// free it twice.
TNode::~TNode() {
  children.DeleteAll();
  delete child;
  list.DeleteAll();
  --g_testObjectsAlive;
}

void TNode::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << name;
    children.SerializeOwned(ar, nullptr);
    ar << child << ref;
  } else {
    ar >> name;
    children.SerializeOwned(ar, nullptr);
    child = ar.ReadOwnedObject(nullptr, true);
    ref = ar.ReadObjectReference(nullptr);
  }
  names.Serialize(ar);
  words.Serialize(ar);
  list.SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(TItem));
}
