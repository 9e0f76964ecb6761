// CArchive: the framework's binary archive, loading from or storing to a CFile through a buffer.
//
// Byte form (compatible with the framework's files): little-endian scalars; counts as a word, or 0xFFFF
// and a double word from 0xFFFF on; counted strings as a length byte, or 0xFF and a word from 255 on, or
// 0xFF, 0xFFFF and a double word from 0xFFFE on, then the bytes; object tags as 0x0000 for null, 0xFFFF
// with schema word, name length word and name for a class seen the first time, 0x8000|index for a class
// seen before, the plain index for an object stored before, and 0x7FFF with a double word for indices
// from 0x7FFF on (0x80000000|index for a class). One counter per archive numbers classes and objects
// together, from 1, in the order they first appear.
//
// Reading is strict. Every malformed input raises CArchiveException, never anything else (allocation
// failure aside) and never a read past the end:
//   endOfFile  the input ends inside a value, or a count or length claims more than the rest holds
//              (checked before anything is allocated);
//   badClass   unknown class name, a name of 64 bytes or more, a class that cannot be made by name, an
//              object not of the class asked for, a null where one is not allowed;
//   badSchema  a class record whose schema differs from the registered class's;
//   badIndex   a tag naming an index not read yet (or a class where an object belongs, or the reverse),
//              an object read before where a new one is required, a new one where a reference is;
//   generic    a counted string in the Unicode form, objects nested deeper than kMaxObjectDepth, an
//              archive used after Close or Abort;
//   readOnly / writeOnly  writing to a loading / reading from a storing archive.
// Read() of raw bytes is the one reader that returns short at the end instead.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/framework/cstring.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/file.h"
#include "platform/framework/object.h"

class CArchive {
 public:
  enum Mode : uint32_t { store = 0, load = 1, bNoFlushOnDelete = 2 };
  // Real files nest a handful of levels; the limit keeps hostile input from exhausting the stack.
  static constexpr int kMaxObjectDepth = 256;
  static constexpr uint32_t kMaxMapCount = 0x3FFFFFFE;

  // The file stays the caller's: closing the archive does not close it.
  CArchive(CFile* file, uint32_t mode, int bufferSize = 4096);
  // A storing archive not closed yet is flushed (errors are lost; call Close to see them), unless the
  // archive is destroyed by an exception unwinding, or bNoFlushOnDelete was given.
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  bool IsLoading() const { return loading_; }
  bool IsStoring() const { return !loading_; }
  bool IsBufferEmpty() const { return cur_ == end_; }
  CFile* GetFile() const { return file_; }

  // Storing: hands the buffered bytes to the file. Loading: steps the file back to the archive's
  // logical position and empties the buffer, so the file can be read directly from there; later
  // reads through the archive continue from wherever the file then stands.
  void Flush();
  // Flushes and detaches from the file.
  void Close();
  // Detaches without flushing and without raising.
  void Abort();

  // Raw bytes: Read returns fewer than asked only at the end of the input; ReadExact raises endOfFile.
  uint32_t Read(void* buffer, uint32_t count);
  void ReadExact(void* buffer, uint32_t count);
  void Write(const void* buffer, uint32_t count);

  // Loading: the bytes between the logical position and the end of the input.
  uint64_t GetBytesLeft() const;
  // Raises endOfFile unless `count` items of `bytesEach` bytes can still follow.
  void RequireBytes(uint64_t count, uint64_t bytesEach = 1) const;

  CArchive& operator<<(char v) { return WriteScalar(v); }
  CArchive& operator<<(signed char v) { return WriteScalar(v); }
  CArchive& operator<<(unsigned char v) { return WriteScalar(v); }
  CArchive& operator<<(int16_t v) { return WriteScalar(v); }
  CArchive& operator<<(uint16_t v) { return WriteScalar(v); }
  CArchive& operator<<(int32_t v) { return WriteScalar(v); }
  CArchive& operator<<(uint32_t v) { return WriteScalar(v); }
  // 64-bit integers as long long (LONGLONG). `long` is deleted because size_t and int64_t are long
  // here but are 32 bits in the 32-bit file layout; give such values their width explicitly.
  CArchive& operator<<(long long v) { return WriteScalar(v); }
  CArchive& operator<<(unsigned long long v) { return WriteScalar(v); }
  CArchive& operator<<(long) = delete;
  CArchive& operator<<(unsigned long) = delete;
  CArchive& operator<<(float v) { return WriteScalar(v); }
  CArchive& operator<<(double v) { return WriteScalar(v); }
  // A bool has no width of its own in these files: write a BYTE or a 32-bit BOOL explicitly.
  CArchive& operator<<(bool) = delete;
  CArchive& operator<<(const CObject* object) {
    WriteObject(object);
    return *this;
  }

  CArchive& operator>>(char& v) { return ReadScalar(v); }
  CArchive& operator>>(signed char& v) { return ReadScalar(v); }
  CArchive& operator>>(unsigned char& v) { return ReadScalar(v); }
  CArchive& operator>>(int16_t& v) { return ReadScalar(v); }
  CArchive& operator>>(uint16_t& v) { return ReadScalar(v); }
  CArchive& operator>>(int32_t& v) { return ReadScalar(v); }
  CArchive& operator>>(uint32_t& v) { return ReadScalar(v); }
  CArchive& operator>>(long long& v) { return ReadScalar(v); }
  CArchive& operator>>(unsigned long long& v) { return ReadScalar(v); }
  CArchive& operator>>(long&) = delete;
  CArchive& operator>>(unsigned long&) = delete;
  CArchive& operator>>(float& v) { return ReadScalar(v); }
  CArchive& operator>>(double& v) { return ReadScalar(v); }
  CArchive& operator>>(bool&) = delete;
  // Any object, new or read before, or null (the framework's rule).
  CArchive& operator>>(CObject*& object) {
    object = ReadObject(nullptr);
    return *this;
  }

  // Element counts of arrays and lists.
  void WriteCount(uint32_t count);
  // Raises endOfFile when `count` elements of at least `minBytesEach` bytes cannot follow, so a
  // caller may size its storage by the result. Pass 0 for a count of things not in the stream.
  uint32_t ReadCount(uint32_t minBytesEach = 1);

  // The counted string (also `ar << s` and `ar >> s`).
  void WriteCountedString(const CString& s);
  void ReadCountedString(CString& s);

  // Text lines, as the framework's text readers use them: WriteString writes the text as it stands
  // (no length, no terminator); ReadString gives the next line without its "\n" or "\r\n", false at
  // the end of the input with nothing read.
  void WriteString(const char* text);
  bool ReadString(CString& line);

  // Objects. The result of the three readers:
  //  ReadObject           the framework's rule: null, a new object, or one read before. A new object
  //                       belongs to the caller; one read before belongs to whoever got it first.
  //  ReadOwnedObject      a new object only (or null when allowed), which belongs to the caller.
  //  ReadObjectReference  null or an object read before, never a new one; the caller does not own it.
  // `expected` null accepts any class. When a new object's Serialize raises, the object is deleted
  // before the exception goes on, and no later tag can refer to it or to what it had read.
  void WriteObject(const CObject* object);
  CObject* ReadObject(const CRuntimeClass* expected);
  CObject* ReadOwnedObject(const CRuntimeClass* expected, bool allowNull = false);
  CObject* ReadObjectReference(const CRuntimeClass* expected);

  // A class record alone (a new-class or known-class tag), for objects written by hand.
  void WriteClass(const CRuntimeClass* classRef);
  const CRuntimeClass* ReadClass(const CRuntimeClass* expected = nullptr, uint32_t* schema = nullptr);

  // The schema of the class record of the object being loaded; once asked, 0xFFFFFFFF until the next.
  uint32_t GetObjectSchema();
  void SetObjectSchema(uint32_t schema) { objectSchema_ = schema; }

 private:
  enum class Rule { kAny, kOwned, kOwnedOrNull, kReference };
  struct LoadEntry {
    const CRuntimeClass* classRef = nullptr;  // set for a class entry
    CObject* object = nullptr;                // set for an object entry
    uint32_t schema = 0;
    bool dead = false;  // an object whose loading failed, or something it had read
  };
  struct Tag {
    enum Kind { kNull, kObject, kClass } kind;
    uint32_t index;                 // kObject: the object's index
    const CRuntimeClass* classRef;  // kClass
    uint32_t schema;                // kClass
  };

  template <typename T>
  CArchive& WriteScalar(T v);
  template <typename T>
  CArchive& ReadScalar(T& v);

  void CheckLoading() const;
  void CheckStoring() const;
  void FillBuffer();
  void WriteIndexTag(uint32_t index, bool isClass);
  Tag ReadTag();
  const CRuntimeClass* ReadNewClass();
  uint32_t NextMapIndex();
  CObject* ReadObjectWithRule(const CRuntimeClass* expected, Rule rule);

  CFile* file_;
  bool loading_;
  bool noFlushOnDelete_;
  int uncaughtAtStart_;
  std::vector<uint8_t> buffer_;
  size_t cur_ = 0;  // loading: next unread byte; storing: bytes pending
  size_t end_ = 0;  // loading: bytes in the buffer
  int depth_ = 0;
  uint32_t objectSchema_ = 0xFFFFFFFF;

  // Loading: entry i for index i (0 is null). Storing: the index of each class and object written.
  std::vector<LoadEntry> loadMap_;
  std::unordered_map<const void*, uint32_t> storeMap_;
  uint32_t mapCount_ = 1;
};

CArchive& operator<<(CArchive& ar, const CString& s);
CArchive& operator>>(CArchive& ar, CString& s);

// Typed forms of the object readers.
template <class T>
T* ReadOwned(CArchive& ar, bool allowNull = false) {
  return static_cast<T*>(ar.ReadOwnedObject(T::GetThisClass(), allowNull));
}
template <class T>
T* ReadReference(CArchive& ar) {
  return static_cast<T*>(ar.ReadObjectReference(T::GetThisClass()));
}
