/*
 * Moves arrays and lists between memory and an archive, and implements the linked list itself.
 * Each Serialize asks the archive for its direction, then writes a count and the elements, or
 * reads them back in the same order. A count read is checked against the bytes left before storage
 * is made for it. SerializeOwned, on the two object containers, adds class checks and deletes what
 * it has read when loading fails. In the list, NewNode and Unlink keep the links, head_, tail_ and
 * count_ in step.
 */
#include "platform/framework/collections.h"

#include <new>
#include <stdexcept>

PLIVEX_IMPLEMENT_SERIAL(CObArray, CObject, 0)
PLIVEX_IMPLEMENT_SERIAL(CStringArray, CObject, 0)
PLIVEX_IMPLEMENT_SERIAL(CDWordArray, CObject, 0)
PLIVEX_IMPLEMENT_SERIAL(CWordArray, CObject, 0)
PLIVEX_IMPLEMENT_SERIAL(CByteArray, CObject, 0)
PLIVEX_IMPLEMENT_SERIAL(CObList, CObject, 0)

namespace framework_detail {

void ThrowBadIndex() { throw std::out_of_range("collection index out of range"); }
void ThrowOutOfMemory() { ThrowMemoryException(); }

}  // namespace framework_detail

namespace {

// The smallest stored form of one element, so a count is checked against the input before the
// elements are made.
constexpr uint32_t kMinObjectBytes = 2;  // a tag word
constexpr uint32_t kMinStringBytes = 1;  // a length byte

// Counts become int sizes; the input check already bounds them by the bytes present.
int ToSize(uint32_t count) {
  // 0x80000000 would turn into a negative int, which SetSize reports as a bad index instead of a
  // failed allocation.
  if (count > 0x7FFFFFFF) ThrowMemoryException();
  return static_cast<int>(count);
}

// A null elementClass admits an element of any class, but a null element is still refused.
void CheckOwnedForStoring(const CObject* element, const CRuntimeClass* elementClass) {
  if (!element || (elementClass && !element->IsKindOf(elementClass)))
    ThrowArchiveException(CArchiveException::badClass);
}

}  // namespace

// ---- arrays ----

void CObArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(GetSize()));
    for (CObject* element : items_) ar.WriteObject(element);
    return;
  }
  // With 10 bytes left, a count of 6 raises endOfFile here, since six tags need at least 12.
  int n = ToSize(ar.ReadCount(kMinObjectBytes));
  // Pointers already held are overwritten without being deleted, because this form owns nothing.
  SetSize(n);
  for (int i = 0; i < n; ++i) items_[static_cast<size_t>(i)] = ar.ReadObject(nullptr);
}

void CObArray::SerializeOwned(CArchive& ar, const CRuntimeClass* elementClass) {
  if (ar.IsStoring()) {
    // All elements are checked before the count is written, so a refusal leaves no partial array
    // in the archive.
    for (CObject* element : items_) CheckOwnedForStoring(element, elementClass);
    Serialize(ar);
    return;
  }
  // Emptying first means a count that fails to read also leaves the array empty.
  DeleteAll();
  int n = ToSize(ar.ReadCount(kMinObjectBytes));
  // With the room reserved, push_back cannot fail and lose an object just read.
  Guard([&] { items_.reserve(static_cast<size_t>(n)); });
  try {
    for (int i = 0; i < n; ++i) items_.push_back(ar.ReadOwnedObject(elementClass));
  } catch (...) {
    DeleteAll();
    throw;
  }
}

void CObArray::DeleteAll() {
  // The array is already empty when the destructors run, so none of them can reach a deleted
  // element through it.
  std::vector<CObject*> doomed;
  doomed.swap(items_);
  for (CObject* element : doomed) delete element;
}

void CStringArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(GetSize()));
    for (const CString& s : items_) ar << s;
    return;
  }
  int n = ToSize(ar.ReadCount(kMinStringBytes));
  SetSize(n);
  for (CString& s : items_) ar >> s;
}

void CDWordArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(GetSize()));
    for (uint32_t v : items_) ar << v;
    return;
  }
  int n = ToSize(ar.ReadCount(sizeof(uint32_t)));
  SetSize(n);
  for (uint32_t& v : items_) ar >> v;
}

void CWordArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(GetSize()));
    for (uint16_t v : items_) ar << v;
    return;
  }
  int n = ToSize(ar.ReadCount(sizeof(uint16_t)));
  SetSize(n);
  for (uint16_t& v : items_) ar >> v;
}

void CByteArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(GetSize()));
    ar.Write(items_.data(), static_cast<uint32_t>(items_.size()));
    return;
  }
  int n = ToSize(ar.ReadCount(1));
  SetSize(n);
  // Short input raises endOfFile here, where Read would return fewer bytes and leave zeros or old
  // values behind.
  ar.ReadExact(items_.data(), static_cast<uint32_t>(n));
}

// ---- CObList ----

CObList::CObList(int) {}

// Frees the nodes only; an owner of the elements calls DeleteAll first.
CObList::~CObList() { RemoveAll(); }

// Only null is detected: the position must come from this list and its element must still be in
// it.
CObList::Node* CObList::ToNode(POSITION pos) {
  if (!pos) throw std::out_of_range("null list position");
  return static_cast<Node*>(pos);
}

// Links a node between two neighbours, where a null prev makes it the head and a null next the
// tail. Allocation comes before any link changes, so a failure leaves the list as it was.
CObList::Node* CObList::NewNode(CObject* element, Node* prev, Node* next) {
  Node* node = new (std::nothrow) Node;
  if (!node) ThrowMemoryException();
  node->data = element;
  node->prev = prev;
  node->next = next;
  if (prev) {
    prev->next = node;
  } else {
    head_ = node;
  }
  if (next) {
    next->prev = node;
  } else {
    tail_ = node;
  }
  ++count_;
  return node;
}

// Frees the node but not its element, so callers take the data or the next pointer beforehand.
void CObList::Unlink(Node* node) {
  if (node->prev) {
    node->prev->next = node->next;
  } else {
    head_ = node->next;
  }
  if (node->next) {
    node->next->prev = node->prev;
  } else {
    tail_ = node->prev;
  }
  --count_;
  delete node;
}

CObject*& CObList::GetHead() { return ToNode(head_)->data; }
CObject* CObList::GetHead() const { return ToNode(head_)->data; }
CObject*& CObList::GetTail() { return ToNode(tail_)->data; }
CObject* CObList::GetTail() const { return ToNode(tail_)->data; }

CObject* CObList::RemoveHead() {
  Node* node = ToNode(head_);
  CObject* element = node->data;
  Unlink(node);
  return element;
}

CObject* CObList::RemoveTail() {
  Node* node = ToNode(tail_);
  CObject* element = node->data;
  Unlink(node);
  return element;
}

POSITION CObList::AddHead(CObject* element) { return NewNode(element, nullptr, head_); }
POSITION CObList::AddTail(CObject* element) { return NewNode(element, tail_, nullptr); }

void CObList::AddHead(CObList* other) {
  if (!other) return;
  // Walk backwards so the other list keeps its order in front of ours; safe for other == this.
  Node* stop = other->head_;
  // Adding the list A, B to itself puts B and then A in front, giving A, B, A, B. The old head now
  // has a predecessor, so without the stop test the walk would run on into the new nodes.
  for (Node* n = other->tail_; n; n = n->prev) {
    AddHead(n->data);
    if (n == stop) break;
  }
}

void CObList::AddTail(CObList* other) {
  if (!other) return;
  // The old tail is remembered because appending a list to itself keeps giving the walk a next
  // node.
  Node* stop = other->tail_;
  for (Node* n = other->head_; n; n = n->next) {
    AddTail(n->data);
    if (n == stop) break;
  }
}

void CObList::RemoveAll() {
  Node* n = head_;
  while (n) {
    Node* next = n->next;
    delete n;
    n = next;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
}

POSITION CObList::GetHeadPosition() const { return head_; }
POSITION CObList::GetTailPosition() const { return tail_; }

CObject*& CObList::GetNext(POSITION& pos) {
  Node* node = ToNode(pos);
  // Advancing before the return lets the caller remove the element just visited and still continue
  // from pos.
  pos = node->next;
  return node->data;
}

CObject* CObList::GetNext(POSITION& pos) const {
  Node* node = ToNode(pos);
  pos = node->next;
  return node->data;
}

CObject*& CObList::GetPrev(POSITION& pos) {
  Node* node = ToNode(pos);
  pos = node->prev;
  return node->data;
}

CObject* CObList::GetPrev(POSITION& pos) const {
  Node* node = ToNode(pos);
  pos = node->prev;
  return node->data;
}

CObject*& CObList::GetAt(POSITION pos) { return ToNode(pos)->data; }
CObject* CObList::GetAt(POSITION pos) const { return ToNode(pos)->data; }
void CObList::SetAt(POSITION pos, CObject* element) { ToNode(pos)->data = element; }
void CObList::RemoveAt(POSITION pos) { Unlink(ToNode(pos)); }

POSITION CObList::InsertBefore(POSITION pos, CObject* element) {
  if (!pos) return AddHead(element);
  Node* node = ToNode(pos);
  return NewNode(element, node->prev, node);
}

POSITION CObList::InsertAfter(POSITION pos, CObject* element) {
  if (!pos) return AddTail(element);
  Node* node = ToNode(pos);
  return NewNode(element, node, node->next);
}

// Compares pointers, not contents. Passing the last result as startAfter finds the next duplicate.
POSITION CObList::Find(const CObject* element, POSITION startAfter) const {
  Node* n = startAfter ? ToNode(startAfter)->next : head_;
  for (; n; n = n->next)
    if (n->data == element) return n;
  return nullptr;
}

POSITION CObList::FindIndex(int index) const {
  if (index < 0 || index >= count_) return nullptr;
  Node* n = head_;
  while (index-- > 0) n = n->next;
  return n;
}

void CObList::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(count_));
    for (Node* n = head_; n; n = n->next) ar.WriteObject(n->data);
    return;
  }
  uint32_t n = ar.ReadCount(kMinObjectBytes);
  for (uint32_t i = 0; i < n; ++i) {
    // The node exists before the object, so an object read is never left without a place.
    Node* node = NewNode(nullptr, tail_, nullptr);
    try {
      node->data = ar.ReadObject(nullptr);
    } catch (...) {
      // Drops only the node whose read failed; elements loaded earlier stay in the list.
      Unlink(node);
      throw;
    }
  }
}

void CObList::SerializeOwned(CArchive& ar, const CRuntimeClass* elementClass) {
  if (ar.IsStoring()) {
    for (Node* n = head_; n; n = n->next) CheckOwnedForStoring(n->data, elementClass);
    Serialize(ar);
    return;
  }
  // Marks where the appended part begins; null means the list was empty. If X is held and the
  // third of three reads fails, the cleanup starts after X and removes two loaded elements and one
  // node still holding null.
  Node* lastBefore = tail_;
  try {
    uint32_t n = ar.ReadCount(kMinObjectBytes);
    for (uint32_t i = 0; i < n; ++i) {
      Node* node = NewNode(nullptr, tail_, nullptr);
      node->data = ar.ReadOwnedObject(elementClass);
    }
  } catch (...) {
    Node* n = lastBefore ? lastBefore->next : head_;
    while (n) {
      Node* next = n->next;
      // The node of the failed read holds null, and deleting null does nothing.
      delete n->data;
      Unlink(n);
      n = next;
    }
    throw;
  }
}

// RemoveHead unlinks each node before its element is deleted, so the list stays consistent while a
// destructor runs.
void CObList::DeleteAll() {
  while (head_) delete RemoveHead();
}
