// Files: CFile over a Linux path (the Windows-path layer translates before it gets here), CMemFile over
// memory, and CStdioFile for text lines. Errors raise CFileException with the framework's causes.
//
// Share modes are honoured between every CFile of every process: the exclusive and compatibility
// modes take an exclusive lock, the others a shared one, so a file held exclusively cannot be opened
// again (cause sharingViolation) while its holder keeps it open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/framework/cstring.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/object.h"

class CFile : public CObject {
  PLIVEX_DECLARE_DYNAMIC(CFile)

  enum OpenFlags : uint32_t {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum SeekPosition : uint32_t { begin = 0, current = 1, end = 2 };
  static constexpr int hFileNull = -1;

  CFile() = default;
  // Opens or raises CFileException.
  CFile(const char* path, uint32_t openFlags);
  // Closes without raising; call Close to learn of errors.
  ~CFile() override;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // False with `error` filled (when given) instead of raising. Opens regular files only.
  virtual bool Open(const char* path, uint32_t openFlags, CFileException* error = nullptr);

  // Bytes read; fewer than asked only at the end of the file.
  virtual uint32_t Read(void* buffer, uint32_t count);
  // All bytes or an exception (diskFull when the disk fills).
  virtual void Write(const void* buffer, uint32_t count);
  // The new position from the start; a position before the start raises badSeek.
  virtual uint64_t Seek(int64_t offset, uint32_t from);
  void SeekToBegin() { Seek(0, begin); }
  uint64_t SeekToEnd() { return Seek(0, end); }
  virtual uint64_t GetLength() const;
  virtual void SetLength(uint64_t length);
  virtual uint64_t GetPosition() const;
  // Makes the data written so far durable.
  virtual void Flush();
  virtual void Close();
  // Close that never raises.
  virtual void Abort();

  virtual bool IsOpen() const { return m_hFile != hFileNull; }
  const CString& GetFilePath() const { return path_; }
  // The part of the path after its last '/'.
  CString GetFileName() const;

  static void Remove(const char* path);

  int m_hFile = hFileNull;

 protected:
  CString path_;
};

// A file in memory. The buffer grows in steps of the grow size (0: it never grows, and writing past
// its end raises CMemoryException). Alloc/Realloc/Free can be replaced by a derived file that keeps
// its buffer elsewhere; such a file frees its own buffer in its destructor, because by the time
// ~CMemFile runs only the plain Free is left.
class CMemFile : public CFile {
  PLIVEX_DECLARE_DYNAMIC(CMemFile)

  explicit CMemFile(uint32_t growBytes = 1024);
  // Over a caller's buffer of `size` bytes, all of them the file's content.
  CMemFile(uint8_t* buffer, uint32_t size, uint32_t growBytes = 0);
  // Read-only over a caller's bytes, which must outlive the file; writing raises accessDenied:
  // CMemFile file(CMemFile::View{}, data, size).
  struct View {};
  CMemFile(View, const void* data, size_t size);
  ~CMemFile() override;

  void Attach(uint8_t* buffer, uint32_t size, uint32_t growBytes = 0);
  // Hands the buffer to the caller (who frees it as Free would) and empties the file.
  uint8_t* Detach();
  // A copy of the file's content.
  std::vector<uint8_t> CopyContents() const;

  bool Open(const char* path, uint32_t openFlags, CFileException* error = nullptr) override;
  uint32_t Read(void* buffer, uint32_t count) override;
  void Write(const void* buffer, uint32_t count) override;
  uint64_t Seek(int64_t offset, uint32_t from) override;
  uint64_t GetLength() const override { return m_nFileSize; }
  void SetLength(uint64_t length) override;
  uint64_t GetPosition() const override { return m_nPosition; }
  bool IsOpen() const override { return true; }
  void Flush() override {}
  void Close() override;
  void Abort() override;

 protected:
  virtual uint8_t* Alloc(size_t bytes);
  virtual uint8_t* Realloc(uint8_t* block, size_t bytes);
  virtual void Free(uint8_t* block);
  // Makes the buffer at least `newLength` bytes; CMemoryException when it cannot.
  virtual void GrowFile(size_t newLength);

  size_t m_nGrowBytes = 1024;
  size_t m_nPosition = 0;
  size_t m_nBufferSize = 0;
  size_t m_nFileSize = 0;
  uint8_t* m_lpBuffer = nullptr;
  bool m_bAutoDelete = true;
  bool m_bReadOnly = false;
};

// A file read and written as text lines. In text mode (the default unless typeBinary is given) "\r\n"
// reads as "\n" and "\n" is written as "\r\n", as the files on drive C: always were.
class CStdioFile : public CFile {
  PLIVEX_DECLARE_DYNAMIC(CStdioFile)

  CStdioFile() = default;
  CStdioFile(const char* path, uint32_t openFlags);
  ~CStdioFile() override = default;

  bool Open(const char* path, uint32_t openFlags, CFileException* error = nullptr) override;

  // The next line without its line end; false at the end of the file with nothing read.
  bool ReadString(CString& line);
  // Up to max - 1 characters of the line, keeping its "\n"; null at the end of the file.
  char* ReadString(char* buffer, uint32_t max);
  void WriteString(const char* text);

  uint32_t Read(void* buffer, uint32_t count) override;
  void Write(const void* buffer, uint32_t count) override;
  uint64_t Seek(int64_t offset, uint32_t from) override;
  uint64_t GetPosition() const override;
  void Flush() override;
  void Close() override;
  void Abort() override;

 private:
  // -1 at the end of the file.
  int NextByte();
  // Gives back the byte NextByte just returned.
  void UngetByte() { --aheadPos_; }
  void DropReadAhead();

  bool text_ = true;
  std::vector<uint8_t> ahead_;
  size_t aheadPos_ = 0;
};
