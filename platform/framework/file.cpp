/*
 * Offers files in three forms: an operating-system descriptor, a block of memory, and a descriptor
 * read through a read-ahead buffer for lines. CFile::Open checks and locks the file before
 * truncating it, and sets m_hFile only on success. CMemFile tracks a block, its capacity, the file
 * size and the position, and enlarges the block through GrowFile. CStdioFile fills ahead_ in
 * blocks, so the descriptor can stand beyond the caller's position, and its methods must allow for
 * the unread bytes. Open reports failure by returning false and filling the optional error, while
 * failed reads, writes and seeks on a descriptor throw.
 */
#include "platform/framework/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

PLIVEX_IMPLEMENT_DYNAMIC(CFile, CObject)
PLIVEX_IMPLEMENT_DYNAMIC(CMemFile, CFile)
PLIVEX_IMPLEMENT_DYNAMIC(CStdioFile, CFile)

namespace {

bool Fail(CFileException* error, int cause, int osError, const char* path) {
  if (error) *error = CFileException(cause, osError, CString(path));
  return false;
}

bool FailErrno(CFileException* error, int err, const char* path) {
  return Fail(error, CFileException::ErrnoToCause(err), err, path);
}

// A missing file in a missing folder is a bad path, as the framework reports it.
bool ParentExists(const char* path) {
  // Looks only at the text before the last slash: "/x" has the parent "/", and a name without a
  // slash is relative to the current folder, which counts as present.
  std::string p(path);
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return true;
  std::string parent = slash == 0 ? "/" : p.substr(0, slash);
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// ---- CFile ----

CFile::CFile(const char* path, uint32_t openFlags) {
  CFileException error;
  // The destructor does not run when a constructor throws. Nothing leaks, because Open closes its
  // descriptor on each failure path after the file was opened.
  if (!Open(path, openFlags, &error)) throw error;
}

// The result of close is ignored here because a destructor must not throw. A caller that needs to
// learn of a close error has to call Close first.
CFile::~CFile() {
  if (m_hFile != hFileNull) {
    ::close(m_hFile);
    m_hFile = hFileNull;
  }
}

bool CFile::Open(const char* path, uint32_t openFlags, CFileException* error) {
  if (m_hFile != hFileNull) Abort();
  if (!path || !*path) return Fail(error, CFileException::badPath, ENOENT, path ? path : "");

  int access;
  switch (openFlags & 0x3) {
    case modeRead:
      access = O_RDONLY;
      break;
    case modeWrite:
      access = O_WRONLY;
      break;
    case modeReadWrite:
      access = O_RDWR;
      break;
    default:
      return Fail(error, CFileException::generic, EINVAL, path);
  }
  // Non-blocking only for the open itself, so that a FIFO on the path cannot hang us.
  int flags = access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // O_TRUNC is left out on purpose: it would empty the file during the open, before the lock is
  // held.
  if (openFlags & modeCreate) flags |= O_CREAT;
  int fd;
  do {
    fd = ::open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved at once, since the stat in ParentExists can overwrite errno. The close calls on the
    // later failure paths need the same care.
    int err = errno;
    if (err == ENOENT && !ParentExists(path)) return Fail(error, CFileException::badPath, err, path);
    return FailErrno(error, err, path);
  }

  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return FailErrno(error, err, path);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(error, CFileException::accessDenied, S_ISDIR(st.st_mode) ? EISDIR : EACCES, path);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  uint32_t share = openFlags & 0x70;
  // Compatible and exclusive sharing both take the exclusive lock; the other share modes take a
  // shared one and can coexist. The lock belongs to this open file, so a second Open of the same
  // path conflicts even within one process, and closing the descriptor releases it.
  int lock = (share == shareCompat || share == shareExclusive) ? LOCK_EX : LOCK_SH;
  if (::flock(fd, lock | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return Fail(error, CFileException::sharingViolation, err, path);
    return FailErrno(error, err, path);
  }
  // Truncate only once the lock is ours, never a file someone else holds.
  if ((openFlags & modeCreate) && !(openFlags & modeNoTruncate) && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return FailErrno(error, err, path);
  }
  // Set only after every step has succeeded, so a failed Open leaves the object closed, even if it
  // held another file before.
  m_hFile = fd;
  path_ = path;
  return true;
}

// Repeats short reads until count bytes have arrived or the file ends, so a result below count
// means end of file, not an error.
uint32_t CFile::Read(void* buffer, uint32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::read(m_hFile, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileErrno(errno, path_);
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

void CFile::Write(const void* buffer, uint32_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(m_hFile, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileErrno(errno, path_);
    }
    // A write that accepts nothing while bytes remain would loop forever, so it is reported as a
    // full disk.
    if (n == 0) ThrowFileException(CFileException::diskFull, ENOSPC, path_);
    done += static_cast<uint32_t>(n);
  }
}

uint64_t CFile::Seek(int64_t offset, uint32_t from) {
  int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : from == end ? SEEK_END : -1;
  if (whence < 0) ThrowFileException(CFileException::badSeek, EINVAL, path_);
  off_t pos = ::lseek(m_hFile, static_cast<off_t>(offset), whence);
  if (pos < 0) {
    // lseek gives EINVAL for a position before the start of the file, which ErrnoToCause would
    // report as generic.
    if (errno == EINVAL) ThrowFileException(CFileException::badSeek, EINVAL, path_);
    ThrowFileErrno(errno, path_);
  }
  return static_cast<uint64_t>(pos);
}

uint64_t CFile::GetLength() const {
  struct stat st;
  if (::fstat(m_hFile, &st) != 0) ThrowFileErrno(errno, path_);
  return static_cast<uint64_t>(st.st_size);
}

void CFile::SetLength(uint64_t length) {
  // Without this check, a larger length would turn negative in the cast to off_t.
  if (length > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
    ThrowFileException(CFileException::badSeek, EINVAL, path_);
  if (::ftruncate(m_hFile, static_cast<off_t>(length)) != 0) ThrowFileErrno(errno, path_);
}

uint64_t CFile::GetPosition() const {
  off_t pos = ::lseek(m_hFile, 0, SEEK_CUR);
  if (pos < 0) ThrowFileErrno(errno, path_);
  return static_cast<uint64_t>(pos);
}

void CFile::Flush() {
  if (m_hFile == hFileNull) return;
  // EINVAL and EROFS mean that the file does not support syncing, which is not treated as a
  // failure.
  if (::fsync(m_hFile) != 0 && errno != EINVAL && errno != EROFS) ThrowFileErrno(errno, path_);
}

void CFile::Close() {
  if (m_hFile == hFileNull) return;
  int fd = m_hFile;
  // Cleared before the close, so that the destructor does not close the same number again if this
  // throws; by then it could belong to another file.
  m_hFile = hFileNull;
  // The descriptor is gone even when close reports an error, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) ThrowFileErrno(errno, path_);
}

void CFile::Abort() {
  if (m_hFile == hFileNull) return;
  ::close(m_hFile);
  m_hFile = hFileNull;
}

CString CFile::GetFileName() const {
  int slash = path_.ReverseFind('/');
  return slash < 0 ? path_ : path_.Mid(slash + 1);
}

void CFile::Remove(const char* path) {
  if (!path || !*path) ThrowFileException(CFileException::badPath, ENOENT, CString(path ? path : ""));
  if (::unlink(path) != 0) ThrowFileErrno(errno, CString(path));
}

// ---- CMemFile ----

CMemFile::CMemFile(uint32_t growBytes) : m_nGrowBytes(growBytes) {}

CMemFile::CMemFile(uint8_t* buffer, uint32_t size, uint32_t growBytes) { Attach(buffer, size, growBytes); }

// A read-only view of the caller's bytes, which must outlive it or the next Attach or Close.
// Casting const away is acceptable because m_bReadOnly makes Write and SetLength throw before they
// touch the block, and m_bAutoDelete keeps it from being freed.
CMemFile::CMemFile(View, const void* data, size_t size)
    : m_nGrowBytes(0),
      m_nBufferSize(data ? size : 0),
      m_nFileSize(data ? size : 0),
      m_lpBuffer(static_cast<uint8_t*>(const_cast<void*>(data))),
      m_bAutoDelete(false),
      m_bReadOnly(true) {}

CMemFile::~CMemFile() {
  if (m_lpBuffer && m_bAutoDelete) CMemFile::Free(m_lpBuffer);
  m_lpBuffer = nullptr;
}

void CMemFile::Attach(uint8_t* buffer, uint32_t size, uint32_t growBytes) {
  Close();
  m_lpBuffer = buffer;
  m_nBufferSize = buffer ? size : 0;
  // The whole buffer counts as file content at once, so a reader sees size bytes. To fill the
  // buffer from empty, call SetLength(0) first.
  m_nFileSize = m_nBufferSize;
  m_nGrowBytes = growBytes;
  m_nPosition = 0;
  // A nonzero growBytes hands the buffer over: it may be passed to Realloc and will be passed to
  // Free, so it must come from a matching allocator. With 0 it stays the caller's and has a fixed
  // size.
  m_bAutoDelete = growBytes != 0;
  m_bReadOnly = false;
}

// Read the length before calling this, because the size is reset along with the pointer. The
// object no longer frees the block.
uint8_t* CMemFile::Detach() {
  uint8_t* b = m_lpBuffer;
  m_lpBuffer = nullptr;
  m_nBufferSize = m_nFileSize = m_nPosition = 0;
  return b;
}

std::vector<uint8_t> CMemFile::CopyContents() const {
  if (!m_lpBuffer) return {};
  return std::vector<uint8_t>(m_lpBuffer, m_lpBuffer + m_nFileSize);
}

bool CMemFile::Open(const char* path, uint32_t, CFileException* error) {
  return Fail(error, CFileException::generic, EINVAL, path ? path : "");
}

uint32_t CMemFile::Read(void* buffer, uint32_t count) {
  // Seek may have left the position past the end, so this test must come before the subtraction
  // below, which would wrap.
  if (m_nPosition >= m_nFileSize || count == 0) return 0;
  size_t n = std::min<size_t>(count, m_nFileSize - m_nPosition);
  std::memcpy(buffer, m_lpBuffer + m_nPosition, n);
  m_nPosition += n;
  return static_cast<uint32_t>(n);
}

void CMemFile::Write(const void* buffer, uint32_t count) {
  if (m_bReadOnly) ThrowFileException(CFileException::accessDenied, EACCES);
  if (count == 0) return;
  size_t end = m_nPosition + count;
  // An unsigned sum smaller than the position has wrapped around.
  if (end < m_nPosition) ThrowMemoryException();
  if (end > m_nBufferSize) GrowFile(end);
  // Fills the gap left by a seek past the end. With 4 bytes in the file and the position at 10,
  // writing 2 bytes zeroes bytes 4 to 9 and makes the size 12. GrowFile must run first so that the
  // gap lies inside the block.
  if (m_nPosition > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, m_nPosition - m_nFileSize);
  std::memcpy(m_lpBuffer + m_nPosition, buffer, count);
  m_nPosition = end;
  m_nFileSize = std::max(m_nFileSize, end);
}

uint64_t CMemFile::Seek(int64_t offset, uint32_t from) {
  int64_t base = from == begin     ? 0
                 : from == current ? static_cast<int64_t>(m_nPosition)
                 : from == end     ? static_cast<int64_t>(m_nFileSize)
                                   : -1;
  if (base < 0) ThrowFileException(CFileException::badSeek, EINVAL);
  int64_t pos;
  // Rejects both a sum beyond int64_t and a position before the start. A position past the end is
  // accepted, and no memory is taken until something is written there.
  if (__builtin_add_overflow(base, offset, &pos) || pos < 0)
    ThrowFileException(CFileException::badSeek, EINVAL);
  m_nPosition = static_cast<size_t>(pos);
  return static_cast<uint64_t>(pos);
}

void CMemFile::SetLength(uint64_t length) {
  if (m_bReadOnly) ThrowFileException(CFileException::accessDenied, EACCES);
  if (length > std::numeric_limits<size_t>::max() / 2) ThrowMemoryException();
  size_t n = static_cast<size_t>(length);
  if (n > m_nBufferSize) GrowFile(n);
  // Bytes past the old end may be fresh memory or leftovers from before a shortening, so they are
  // cleared before they become content.
  if (n > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, n - m_nFileSize);
  m_nFileSize = n;
  if (m_nPosition > n) m_nPosition = n;
}

void CMemFile::Close() {
  if (m_lpBuffer && m_bAutoDelete) Free(m_lpBuffer);
  m_lpBuffer = nullptr;
  m_nBufferSize = m_nFileSize = m_nPosition = 0;
}

void CMemFile::Abort() { Close(); }

uint8_t* CMemFile::Alloc(size_t bytes) { return static_cast<uint8_t*>(std::malloc(bytes)); }

uint8_t* CMemFile::Realloc(uint8_t* block, size_t bytes) {
  return static_cast<uint8_t*>(std::realloc(block, bytes));
}

void CMemFile::Free(uint8_t* block) { std::free(block); }

void CMemFile::GrowFile(size_t newLength) {
  if (newLength <= m_nBufferSize) return;
  if (m_nGrowBytes == 0) ThrowMemoryException();
  // Rounds up to whole growth steps: for 2500 bytes with m_nGrowBytes at 1024 this is 2 + 1 = 3
  // steps, or 3072 bytes. Dividing first avoids the overflow that adding before the division could
  // cause.
  size_t steps = newLength / m_nGrowBytes + (newLength % m_nGrowBytes != 0);
  if (steps > std::numeric_limits<size_t>::max() / m_nGrowBytes) ThrowMemoryException();
  size_t size = steps * m_nGrowBytes;
  uint8_t* p = m_lpBuffer ? Realloc(m_lpBuffer, size) : Alloc(size);
  // m_lpBuffer is assigned only after this check, because a failed realloc leaves the old block
  // valid and the file must keep it.
  if (!p) ThrowMemoryException();
  m_lpBuffer = p;
  m_nBufferSize = size;
  m_bAutoDelete = true;
}

// ---- CStdioFile ----

CStdioFile::CStdioFile(const char* path, uint32_t openFlags) {
  CFileException error;
  if (!Open(path, openFlags, &error)) throw error;
}

bool CStdioFile::Open(const char* path, uint32_t openFlags, CFileException* error) {
  ahead_.clear();
  aheadPos_ = 0;
  text_ = (openFlags & typeBinary) == 0;
  // The text and binary flags concern only this class, so they are removed before the base class
  // sees the flags.
  return CFile::Open(path, openFlags & ~static_cast<uint32_t>(typeText | typeBinary), error);
}

int CStdioFile::NextByte() {
  if (aheadPos_ >= ahead_.size()) {
    ahead_.resize(4096);
    uint32_t n = CFile::Read(ahead_.data(), static_cast<uint32_t>(ahead_.size()));
    // Shrinks to what really arrived; otherwise the zero padding after a short read would be
    // returned as file data.
    ahead_.resize(n);
    aheadPos_ = 0;
    if (n == 0) return -1;
  }
  return ahead_[aheadPos_++];
}

// Moves the descriptor back to where the caller believes it is. With 4096 bytes read ahead and 96
// used, it seeks back by 4000. With nothing unread there is no seek, so this also works on a
// closed file.
void CStdioFile::DropReadAhead() {
  size_t unread = ahead_.size() - aheadPos_;
  ahead_.clear();
  aheadPos_ = 0;
  if (unread > 0) CFile::Seek(-static_cast<int64_t>(unread), current);
}

// Returns the line without its ending. An empty line gives true, and so does a last line without a
// newline; false means that no byte was left. In text mode "a\r\n\r\nb" gives "a", "" and "b".
bool CStdioFile::ReadString(CString& line) {
  std::string s;
  bool any = false;
  int c;
  while ((c = NextByte()) >= 0) {
    any = true;
    if (c == '\n') break;
    if (c == '\r' && text_) {
      int next = NextByte();
      if (next == '\n') break;
      // A lone carriage return is part of the line, so the byte after it goes back to be examined
      // by the next pass.
      if (next >= 0) UngetByte();
    }
    s += static_cast<char>(c);
  }
  line = CString(std::move(s));
  return any;
}

// Keeps the newline, and max includes the terminator: with max 5, "abcdef\n" comes out as "abcd"
// and then "ef\n". A text-mode CR LF is stored as one '\n' and takes one place.
char* CStdioFile::ReadString(char* buffer, uint32_t max) {
  if (!buffer || max == 0) return nullptr;
  uint32_t n = 0;
  int c = 0;
  while (n + 1 < max && (c = NextByte()) >= 0) {
    if (c == '\r' && text_) {
      int next = NextByte();
      if (next == '\n') {
        c = '\n';
      } else if (next >= 0) {
        UngetByte();
      }
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  return n == 0 ? nullptr : buffer;
}

void CStdioFile::WriteString(const char* text) {
  if (!text) return;
  std::string out;
  for (const char* p = text; *p; ++p) {
    // Text mode puts a carriage return before each newline, so "a\nb" is written as "a\r\nb". Text
    // that already contains "\r\n" therefore gets a second one.
    if (*p == '\n' && text_) out += '\r';
    out += *p;
  }
  Write(out.data(), static_cast<uint32_t>(out.size()));
}

uint32_t CStdioFile::Read(void* buffer, uint32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  // Bytes already read ahead come first in the file, so they are delivered before the descriptor
  // is read for the rest. No line endings are translated here, even in text mode.
  size_t fromAhead = std::min<size_t>(count, ahead_.size() - aheadPos_);
  if (fromAhead) std::memcpy(out, ahead_.data() + aheadPos_, fromAhead);
  aheadPos_ += fromAhead;
  return static_cast<uint32_t>(fromAhead) +
         CFile::Read(out + fromAhead, count - static_cast<uint32_t>(fromAhead));
}

void CStdioFile::Write(const void* buffer, uint32_t count) {
  // Without this step the data would land after the bytes read ahead, not at the caller's
  // position.
  DropReadAhead();
  CFile::Write(buffer, count);
}

uint64_t CStdioFile::Seek(int64_t offset, uint32_t from) {
  // Needed for seeks relative to the current position, and so that no old bytes are served after
  // the move.
  DropReadAhead();
  return CFile::Seek(offset, from);
}

// The descriptor's offset less the unread bytes: at offset 4096 with 4000 unread, the caller is at
// 96.
uint64_t CStdioFile::GetPosition() const { return CFile::GetPosition() - (ahead_.size() - aheadPos_); }

void CStdioFile::Flush() {
  DropReadAhead();
  CFile::Flush();
}

void CStdioFile::Close() {
  ahead_.clear();
  aheadPos_ = 0;
  CFile::Close();
}

void CStdioFile::Abort() {
  ahead_.clear();
  aheadPos_ = 0;
  CFile::Abort();
}
