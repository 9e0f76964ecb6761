// The framework's collections and their archive forms: CObArray, CObList, CStringArray, CDWordArray
// (32-bit), CWordArray and CByteArray. Each is a CObject (runtime class of its own name, schema 0), so it
// can be embedded and serialized in place or stored as a tagged object.
//
// Archive forms: the count (CArchive::WriteCount), then the elements: objects as tagged objects,
// strings counted, numbers little-endian. Loading replaces an array's content and appends to a list.
// The object containers hold pointers and own nothing; SerializeOwned is the strict form for those that
// do own their elements (see there).
//
// Indices are 32-bit ints, as in the 32-bit file layout. An index outside the array raises
// std::out_of_range; a failed allocation raises CMemoryException.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/framework/cstring.h"
#include "platform/framework/object.h"

namespace framework_detail {

[[noreturn]] void ThrowBadIndex();
[[noreturn]] void ThrowOutOfMemory();

// Element storage shared by the arrays.
template <class T>
class ArrayOf : public CObject {
 public:
  int GetSize() const { return static_cast<int>(items_.size()); }
  int GetCount() const { return GetSize(); }
  int GetUpperBound() const { return GetSize() - 1; }
  bool IsEmpty() const { return items_.empty(); }

  // New elements are zero (empty); growBy is accepted for the framework's callers and not needed.
  void SetSize(int newSize, int growBy = -1) {
    (void)growBy;
    if (newSize < 0) ThrowBadIndex();
    Guard([&] { items_.resize(static_cast<size_t>(newSize)); });
  }
  void FreeExtra() { items_.shrink_to_fit(); }
  void RemoveAll() { items_.clear(); }

  const T& GetAt(int i) const { return items_[Checked(i)]; }
  void SetAt(int i, const T& v) { items_[Checked(i)] = v; }
  T& ElementAt(int i) { return items_[Checked(i)]; }
  const T& operator[](int i) const { return GetAt(i); }
  T& operator[](int i) { return ElementAt(i); }
  T* GetData() { return items_.data(); }
  const T* GetData() const { return items_.data(); }

  void SetAtGrow(int i, const T& v) {
    if (i < 0) ThrowBadIndex();
    if (i >= GetSize()) SetSize(i + 1);
    items_[static_cast<size_t>(i)] = v;
  }
  int Add(const T& v) {
    Guard([&] { items_.push_back(v); });
    return GetSize() - 1;
  }
  // The index of the first element appended.
  int Append(const ArrayOf& other) {
    int first = GetSize();
    Guard([&] { items_.insert(items_.end(), other.items_.begin(), other.items_.end()); });
    return first;
  }
  void Copy(const ArrayOf& other) {
    if (&other != this) Guard([&] { items_ = other.items_; });
  }
  // An index past the end grows the array first.
  void InsertAt(int i, const T& v, int count = 1) {
    if (i < 0 || count < 0) ThrowBadIndex();
    if (i > GetSize()) SetSize(i);
    Guard([&] { items_.insert(items_.begin() + i, static_cast<size_t>(count), v); });
  }
  void InsertAt(int start, const ArrayOf* other) {
    if (start < 0 || !other) ThrowBadIndex();
    if (start > GetSize()) SetSize(start);
    std::vector<T> copy;
    Guard([&] {
      copy = other->items_;
      items_.insert(items_.begin() + start, copy.begin(), copy.end());
    });
  }
  void RemoveAt(int i, int count = 1) {
    if (i < 0 || count < 0 || i > GetSize() - count) ThrowBadIndex();
    items_.erase(items_.begin() + i, items_.begin() + i + count);
  }

 protected:
  size_t Checked(int i) const {
    if (i < 0 || i >= GetSize()) ThrowBadIndex();
    return static_cast<size_t>(i);
  }
  template <class F>
  static void Guard(F f) {
    try {
      f();
    } catch (const std::bad_alloc&) {
      ThrowOutOfMemory();
    } catch (const std::length_error&) {
      ThrowOutOfMemory();
    }
  }

  std::vector<T> items_;
};

}  // namespace framework_detail

class CObArray : public framework_detail::ArrayOf<CObject*> {
  PLIVEX_DECLARE_SERIAL(CObArray)

  CObArray() = default;
  // Any object per element, null and objects read before included (the framework's rule).
  void Serialize(CArchive& ar) override;
  // For an array that owns its elements: every element a new object of `elementClass` (or derived),
  // never null and never one read before. Loading deletes the elements held, then reads; when reading
  // fails the elements read so far are deleted and the array is left empty. Storing refuses a null or
  // an element of another class (badClass), as the result could not be read back.
  void SerializeOwned(CArchive& ar, const CRuntimeClass* elementClass);
  // Deletes every element and empties the array.
  void DeleteAll();
};

class CStringArray : public framework_detail::ArrayOf<CString> {
  PLIVEX_DECLARE_SERIAL(CStringArray)

  CStringArray() = default;
  void Serialize(CArchive& ar) override;
};

class CDWordArray : public framework_detail::ArrayOf<uint32_t> {
  PLIVEX_DECLARE_SERIAL(CDWordArray)

  CDWordArray() = default;
  void Serialize(CArchive& ar) override;
};

class CWordArray : public framework_detail::ArrayOf<uint16_t> {
  PLIVEX_DECLARE_SERIAL(CWordArray)

  CWordArray() = default;
  void Serialize(CArchive& ar) override;
};

class CByteArray : public framework_detail::ArrayOf<uint8_t> {
  PLIVEX_DECLARE_SERIAL(CByteArray)

  CByteArray() = default;
  void Serialize(CArchive& ar) override;
};

// A list position: opaque, valid until its element is removed.
struct PlivexListPosition {};
using POSITION = PlivexListPosition*;

// A doubly linked list of object pointers.
class CObList : public CObject {
  PLIVEX_DECLARE_SERIAL(CObList)

  // The block size is the framework's allocation step, accepted and not needed.
  explicit CObList(int blockSize = 10);
  ~CObList() override;
  CObList(const CObList&) = delete;
  CObList& operator=(const CObList&) = delete;

  int GetCount() const { return count_; }
  int GetSize() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  // The head and tail of an empty list raise std::out_of_range.
  CObject*& GetHead();
  CObject* GetHead() const;
  CObject*& GetTail();
  CObject* GetTail() const;
  CObject* RemoveHead();
  CObject* RemoveTail();

  POSITION AddHead(CObject* element);
  POSITION AddTail(CObject* element);
  void AddHead(CObList* other);
  void AddTail(CObList* other);
  void RemoveAll();

  POSITION GetHeadPosition() const;
  POSITION GetTailPosition() const;
  // The element at `pos`; pos moves on (null after the last). A null pos raises std::out_of_range.
  CObject*& GetNext(POSITION& pos);
  CObject* GetNext(POSITION& pos) const;
  CObject*& GetPrev(POSITION& pos);
  CObject* GetPrev(POSITION& pos) const;
  CObject*& GetAt(POSITION pos);
  CObject* GetAt(POSITION pos) const;
  void SetAt(POSITION pos, CObject* element);
  void RemoveAt(POSITION pos);
  POSITION InsertBefore(POSITION pos, CObject* element);
  POSITION InsertAfter(POSITION pos, CObject* element);
  // The first position holding `element` after `startAfter` (from the head when null); null if none.
  POSITION Find(const CObject* element, POSITION startAfter = nullptr) const;
  // The position of the index-th element from the head; null when out of range.
  POSITION FindIndex(int index) const;

  // Any object per element (the framework's rule); loading appends.
  void Serialize(CArchive& ar) override;
  // For a list that owns its elements, as CObArray::SerializeOwned; loading appends, and when it fails
  // the elements this call appended are deleted and removed again.
  void SerializeOwned(CArchive& ar, const CRuntimeClass* elementClass);
  // Deletes every element and empties the list.
  void DeleteAll();

 private:
  struct Node : PlivexListPosition {
    Node* next = nullptr;
    Node* prev = nullptr;
    CObject* data = nullptr;
  };
  static Node* ToNode(POSITION pos);
  Node* NewNode(CObject* element, Node* prev, Node* next);
  void Unlink(Node* node);

  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  int count_ = 0;
};
