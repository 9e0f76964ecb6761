/*
 * Stores and loads scalars, strings and graphs of CObject instances through a buffer over a CFile,
 * in one direction per archive. Each class and object gets a number from one shared sequence when
 * first met, and later occurrences are written as that number, so shared and cyclic pointers
 * survive. WriteObject and ReadObjectWithRule call the object's Serialize, which comes back here
 * for its members. Storing numbers through storeMap_ and loading through loadMap_, and both have
 * to count in the same order. Errors are thrown as archive exceptions.
 */
#include "platform/framework/archive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

static_assert(std::endian::native == std::endian::little, "the archive copies scalars as they lie in memory");

namespace {

constexpr uint16_t kNullTag = 0x0000;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kBigClassTag = 0x80000000;
constexpr uint16_t kMaxClassNameLength = 64;  // names of this length or longer are refused

[[noreturn]] void Fail(int cause) { ThrowArchiveException(cause); }

// Limits how deeply Serialize calls may nest, so a long chain of objects ends in an exception
// instead of exhausting the stack. A refused guard throws before counting, which leaves the depth
// correct.
class DepthGuard {
 public:
  explicit DepthGuard(int& depth) : depth_(depth) {
    if (depth_ >= CArchive::kMaxObjectDepth) Fail(CArchiveException::generic);
    ++depth_;
  }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& depth_;
};

}  // namespace

CArchive::CArchive(CFile* file, uint32_t mode, int bufferSize)
    : file_(file),
      loading_((mode & load) != 0),
      noFlushOnDelete_((mode & bNoFlushOnDelete) != 0),
      uncaughtAtStart_(std::uncaught_exceptions()) {
  if (!file_) Fail(CArchiveException::generic);
  // At least 64 bytes, so that a scalar fits once the buffer has been flushed, as WriteScalar
  // assumes.
  buffer_.resize(static_cast<size_t>(std::max(bufferSize, 64)));
  if (loading_) loadMap_.emplace_back();  // index 0 is the null object
}

CArchive::~CArchive() {
  // Pending data is written only if no exception began unwinding since construction; a half-stored
  // archive is dropped instead. Errors are swallowed here, so a caller who needs to know about
  // them uses Close.
  if (file_ && !loading_ && !noFlushOnDelete_ && std::uncaught_exceptions() <= uncaughtAtStart_) {
    try {
      Flush();
    } catch (...) {
    }
  }
  file_ = nullptr;
}

// When loading, moves the file back over what was buffered but not consumed: with 4096 bytes read
// and 100 used, it seeks by -3996. The positions are reset before the file call, so a write that
// throws is not repeated by a later Flush.
void CArchive::Flush() {
  if (!file_) return;
  if (loading_) {
    size_t unread = end_ - cur_;
    cur_ = end_ = 0;
    if (unread > 0) file_->Seek(-static_cast<int64_t>(unread), CFile::current);
  } else {
    size_t pending = cur_;
    cur_ = 0;
    if (pending > 0) file_->Write(buffer_.data(), static_cast<uint32_t>(pending));
  }
}

void CArchive::Close() {
  try {
    Flush();
  } catch (...) {
    Abort();
    throw;
  }
  Abort();
}

void CArchive::Abort() {
  file_ = nullptr;
  cur_ = end_ = 0;
}

void CArchive::CheckLoading() const {
  if (!file_) Fail(CArchiveException::generic);
  if (!loading_) Fail(CArchiveException::writeOnly);
}

void CArchive::CheckStoring() const {
  if (!file_) Fail(CArchiveException::generic);
  if (loading_) Fail(CArchiveException::readOnly);
}

void CArchive::FillBuffer() {
  cur_ = 0;
  end_ = 0;
  end_ = file_->Read(buffer_.data(), static_cast<uint32_t>(buffer_.size()));
}

uint32_t CArchive::Read(void* buffer, uint32_t count) {
  CheckLoading();
  if (count == 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    if (cur_ == end_) {
      // A remainder at least as large as the buffer is read straight into the caller's memory. The
      // loop then ends even on a short read, and the return value tells how much arrived.
      if (count - done >= buffer_.size()) {
        done += file_->Read(out + done, count - done);
        break;
      }
      FillBuffer();
      if (end_ == 0) break;
    }
    size_t n = std::min<size_t>(end_ - cur_, count - done);
    std::memcpy(out + done, buffer_.data() + cur_, n);
    cur_ += n;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

void CArchive::ReadExact(void* buffer, uint32_t count) {
  if (Read(buffer, count) != count) Fail(CArchiveException::endOfFile);
}

void CArchive::Write(const void* buffer, uint32_t count) {
  CheckStoring();
  if (count == 0) return;
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (count >= buffer_.size()) {
    // Earlier buffered bytes have to reach the file first to keep the order.
    Flush();
    file_->Write(in, count);
    return;
  }
  if (buffer_.size() - cur_ < count) Flush();
  std::memcpy(buffer_.data() + cur_, in, count);
  cur_ += count;
}

uint64_t CArchive::GetBytesLeft() const {
  if (!file_ || !loading_) return 0;
  uint64_t length = file_->GetLength();
  uint64_t position = file_->GetPosition();
  return (end_ - cur_) + (length > position ? length - position : 0);
}

// Checks a stored count before memory is allocated for it. Dividing avoids the overflow that count
// * bytesEach could have: with 10 bytes left and 4 each, 2 items pass and 3 fail. A bytesEach of 0
// turns the check off.
void CArchive::RequireBytes(uint64_t count, uint64_t bytesEach) const {
  if (bytesEach == 0 || count == 0) return;
  if (count > GetBytesLeft() / bytesEach) Fail(CArchiveException::endOfFile);
}

template <typename T>
CArchive& CArchive::WriteScalar(T v) {
  CheckStoring();
  if (buffer_.size() - cur_ < sizeof(T)) Flush();
  std::memcpy(buffer_.data() + cur_, &v, sizeof(T));
  cur_ += sizeof(T);
  return *this;
}

template <typename T>
CArchive& CArchive::ReadScalar(T& v) {
  CheckLoading();
  if (end_ - cur_ >= sizeof(T)) {
    std::memcpy(&v, buffer_.data() + cur_, sizeof(T));
    cur_ += sizeof(T);
  } else {
    ReadExact(&v, sizeof(T));
  }
  return *this;
}

#define PLIVEX_ARCHIVE_SCALAR(T)               \
  template CArchive& CArchive::WriteScalar(T); \
  template CArchive& CArchive::ReadScalar(T&);
PLIVEX_ARCHIVE_SCALAR(char)
PLIVEX_ARCHIVE_SCALAR(signed char)
PLIVEX_ARCHIVE_SCALAR(unsigned char)
PLIVEX_ARCHIVE_SCALAR(int16_t)
PLIVEX_ARCHIVE_SCALAR(uint16_t)
PLIVEX_ARCHIVE_SCALAR(int32_t)
PLIVEX_ARCHIVE_SCALAR(uint32_t)
PLIVEX_ARCHIVE_SCALAR(long long)
PLIVEX_ARCHIVE_SCALAR(unsigned long long)
PLIVEX_ARCHIVE_SCALAR(float)
PLIVEX_ARCHIVE_SCALAR(double)
#undef PLIVEX_ARCHIVE_SCALAR

void CArchive::WriteCount(uint32_t count) {
  // 0xFFFF is the escape for a 32-bit count, so 65534 takes two bytes and 65535 takes six.
  if (count < 0xFFFF) {
    *this << static_cast<uint16_t>(count);
  } else {
    *this << static_cast<uint16_t>(0xFFFF) << count;
  }
}

uint32_t CArchive::ReadCount(uint32_t minBytesEach) {
  uint16_t w;
  *this >> w;
  uint32_t count = w;
  if (w == 0xFFFF) *this >> count;
  RequireBytes(count, minBytesEach);
  return count;
}

void CArchive::WriteCountedString(const CString& s) {
  uint32_t length = static_cast<uint32_t>(s.GetLength());
  // 254 is the largest one-byte length. 255 is written as FF, FF 00. The word 0xFFFE is reserved
  // for wide text, so 65534 already takes the long form: FF, FF FF, FE FF 00 00.
  if (length < 0xFF) {
    *this << static_cast<uint8_t>(length);
  } else if (length < 0xFFFE) {
    *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(length);
  } else {
    *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(0xFFFF) << length;
  }
  Write(s.c_str(), length);
}

void CArchive::ReadCountedString(CString& s) {
  uint8_t b;
  *this >> b;
  uint32_t length = b;
  if (b == 0xFF) {
    uint16_t w;
    *this >> w;
    length = w;
    // 0xFFFE announces a wide-character string, which this code page never writes.
    if (w == 0xFFFE) Fail(CArchiveException::generic);
    if (w == 0xFFFF) *this >> length;
  }
  RequireBytes(length);
  if (length > 0x7FFFFFFF) ThrowMemoryException();
  // Read into a local, so a failure leaves the caller's string unchanged.
  CString text;
  char* p = text.GetBufferSetLength(static_cast<int>(length));
  ReadExact(p, length);
  s = std::move(text);
}

void CArchive::WriteString(const char* text) {
  if (text) Write(text, static_cast<uint32_t>(std::strlen(text)));
}

// Returns false only when the file ended before a byte was read, so an empty line still gives
// true. The '\r' is looked for in the collected text, not in the buffer, because it may have
// arrived with the previous fill.
bool CArchive::ReadString(CString& line) {
  CheckLoading();
  std::string s;
  bool any = false;
  while (true) {
    if (cur_ == end_) {
      FillBuffer();
      if (end_ == 0) break;
    }
    any = true;
    const uint8_t* start = buffer_.data() + cur_;
    const void* nl = std::memchr(start, '\n', end_ - cur_);
    if (!nl) {
      s.append(reinterpret_cast<const char*>(start), end_ - cur_);
      cur_ = end_;
      continue;
    }
    size_t n = static_cast<const uint8_t*>(nl) - start;
    s.append(reinterpret_cast<const char*>(start), n);
    cur_ += n + 1;
    if (!s.empty() && s.back() == '\r') s.pop_back();
    break;
  }
  line = CString(std::move(s));
  return any;
}

// Classes and objects share this sequence. The first object of a new class makes the class 1 and
// the object 2; a second object of that class is written with tag 0x8001 and becomes 3.
uint32_t CArchive::NextMapIndex() {
  if (mapCount_ > kMaxMapCount) Fail(CArchiveException::badIndex);
  return mapCount_++;
}

void CArchive::WriteIndexTag(uint32_t index, bool isClass) {
  // Small numbers fit in one word, with the top bit marking a class: class 5 is 0x8005. From
  // 0x7FFF on, that word is an escape before 32 bits, since class 0x7FFF would otherwise read as
  // kNewClassTag. Object 40000 becomes 0x7FFF, 0x00009C40.
  if (index < kBigObjectTag) {
    *this << static_cast<uint16_t>(isClass ? (kClassTag | index) : index);
  } else {
    *this << kBigObjectTag << (isClass ? (kBigClassTag | index) : index);
  }
}

void CArchive::WriteClass(const CRuntimeClass* classRef) {
  CheckStoring();
  if (!classRef || classRef->m_wSchema == CRuntimeClass::kNotSerializable) Fail(CArchiveException::badClass);
  auto found = storeMap_.find(classRef);
  if (found != storeMap_.end()) {
    WriteIndexTag(found->second, true);
    return;
  }
  size_t length = std::strlen(classRef->m_lpszClassName);
  if (length >= kMaxClassNameLength) Fail(CArchiveException::badClass);
  uint32_t index = NextMapIndex();
  *this << kNewClassTag << static_cast<uint16_t>(classRef->m_wSchema) << static_cast<uint16_t>(length);
  Write(classRef->m_lpszClassName, static_cast<uint32_t>(length));
  storeMap_.emplace(classRef, index);
}

void CArchive::WriteObject(const CObject* object) {
  CheckStoring();
  if (!object) {
    *this << kNullTag;
    return;
  }
  auto found = storeMap_.find(object);
  if (found != storeMap_.end()) {
    WriteIndexTag(found->second, false);
    return;
  }
  WriteClass(object->GetRuntimeClass());
  // Entered before Serialize, so a member pointing back here is written as a number and does not
  // recurse. Objects are known by address and therefore have to stay alive while the archive is
  // storing.
  storeMap_.emplace(object, NextMapIndex());
  DepthGuard guard(depth_);
  // Storing does not change the object; Serialize is one function for both directions.
  const_cast<CObject*>(object)->Serialize(*this);
}

const CRuntimeClass* CArchive::ReadNewClass() {
  uint16_t schema;
  uint16_t length;
  *this >> schema >> length;
  // Also keeps the name within the array below; it is read without a terminator.
  if (length >= kMaxClassNameLength) Fail(CArchiveException::badClass);
  char name[kMaxClassNameLength];
  ReadExact(name, length);
  const CRuntimeClass* classRef = CRuntimeClass::FromName(std::string_view(name, length));
  if (!classRef || !classRef->IsSerializable()) Fail(CArchiveException::badClass);
  if (classRef->m_wSchema != schema) Fail(CArchiveException::badSchema);
  if (loadMap_.size() > kMaxMapCount) Fail(CArchiveException::badIndex);
  LoadEntry entry;
  entry.classRef = classRef;
  entry.schema = schema;
  loadMap_.push_back(entry);
  return classRef;
}

CArchive::Tag CArchive::ReadTag() {
  uint16_t w;
  *this >> w;
  if (w == kNewClassTag) {
    const CRuntimeClass* c = ReadNewClass();
    return {Tag::kClass, 0, c, loadMap_.back().schema};
  }
  uint32_t tag;
  if (w == kBigObjectTag) {
    *this >> tag;
  } else if (w & kClassTag) {
    tag = kBigClassTag | static_cast<uint32_t>(w & 0x7FFF);
  } else {
    tag = w;
  }
  // Both short and long forms now share one layout. The number has to be in the map, belong to an
  // entry of the right kind and not be marked dead.
  if (tag & kBigClassTag) {
    uint32_t index = tag & ~kBigClassTag;
    if (index == 0 || index >= loadMap_.size()) Fail(CArchiveException::badIndex);
    const LoadEntry& e = loadMap_[index];
    if (!e.classRef || e.dead) Fail(CArchiveException::badIndex);
    return {Tag::kClass, index, e.classRef, e.schema};
  }
  if (tag == 0) return {Tag::kNull, 0, nullptr, 0};
  if (tag >= loadMap_.size()) Fail(CArchiveException::badIndex);
  const LoadEntry& e = loadMap_[tag];
  if (!e.object || e.dead) Fail(CArchiveException::badIndex);
  return {Tag::kObject, tag, nullptr, 0};
}

// The rule limits what the tag may be: kOwned demands a new object, kOwnedOrNull also takes null,
// kReference takes null or an object already loaded, and kAny takes all three. An owner thus
// cannot receive an object that someone else already holds.
CObject* CArchive::ReadObjectWithRule(const CRuntimeClass* expected, Rule rule) {
  CheckLoading();
  Tag tag = ReadTag();
  switch (tag.kind) {
    case Tag::kNull:
      if (rule == Rule::kOwned) Fail(CArchiveException::badClass);
      return nullptr;
    case Tag::kObject: {
      if (rule == Rule::kOwned || rule == Rule::kOwnedOrNull) Fail(CArchiveException::badIndex);
      CObject* object = loadMap_[tag.index].object;
      if (expected && !object->IsKindOf(expected)) Fail(CArchiveException::badClass);
      return object;
    }
    case Tag::kClass:
      break;
  }
  if (rule == Rule::kReference) Fail(CArchiveException::badIndex);
  if (expected && !tag.classRef->IsDerivedFrom(expected)) Fail(CArchiveException::badClass);
  if (loadMap_.size() > kMaxMapCount) Fail(CArchiveException::badIndex);
  // Room first, so that entering the object cannot fail once it exists.
  if (loadMap_.size() == loadMap_.capacity()) loadMap_.reserve(loadMap_.size() * 2 + 16);
  CObject* object = tag.classRef->CreateObject();
  if (!object) Fail(CArchiveException::badClass);
  size_t index = loadMap_.size();
  LoadEntry entry;
  entry.object = object;
  loadMap_.push_back(entry);
  objectSchema_ = tag.schema;
  try {
    DepthGuard guard(depth_);
    object->Serialize(*this);
  } catch (...) {
    // Objects loaded inside this one may be deleted along with it, so every entry from here on is
    // marked dead. The entries stay in place, and a later tag naming one fails with badIndex.
    for (size_t i = index; i < loadMap_.size(); ++i) {
      loadMap_[i].dead = true;
      loadMap_[i].object = nullptr;
    }
    delete object;
    throw;
  }
  objectSchema_ = 0xFFFFFFFF;
  return object;
}

CObject* CArchive::ReadObject(const CRuntimeClass* expected) {
  return ReadObjectWithRule(expected, Rule::kAny);
}

CObject* CArchive::ReadOwnedObject(const CRuntimeClass* expected, bool allowNull) {
  return ReadObjectWithRule(expected, allowNull ? Rule::kOwnedOrNull : Rule::kOwned);
}

CObject* CArchive::ReadObjectReference(const CRuntimeClass* expected) {
  return ReadObjectWithRule(expected, Rule::kReference);
}

const CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* expected, uint32_t* schema) {
  CheckLoading();
  Tag tag = ReadTag();
  if (tag.kind != Tag::kClass) Fail(CArchiveException::badClass);
  if (expected && !tag.classRef->IsDerivedFrom(expected)) Fail(CArchiveException::badClass);
  objectSchema_ = tag.schema;
  if (schema) *schema = tag.schema;
  return tag.classRef;
}

// Gives the schema once; a second call returns 0xFFFFFFFF. Serialize has to ask before it loads
// nested objects, because loading one overwrites the value and then clears it.
uint32_t CArchive::GetObjectSchema() {
  uint32_t schema = objectSchema_;
  objectSchema_ = 0xFFFFFFFF;
  return schema;
}

CArchive& operator<<(CArchive& ar, const CString& s) {
  ar.WriteCountedString(s);
  return ar;
}

CArchive& operator>>(CArchive& ar, CString& s) {
  ar.ReadCountedString(s);
  return ar;
}

CObject* PlivexReadObjectOfClass(CArchive& ar, const CRuntimeClass* expected) {
  return ar.ReadObject(expected);
}
