// The framework's exceptions. They are thrown by value and caught by reference
// (`catch (CArchiveException& e)`), and carry the framework's cause numbers, which callers map to
// their messages (disk full, directory full, sharing violation, ...).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/framework/cstring.h"

class CException : public std::exception {
 public:
  const char* what() const noexcept override { return message_.c_str(); }

 protected:
  CException() = default;
  std::string message_;
};

class CMemoryException : public CException {
 public:
  CMemoryException();
};

class CArchiveException : public CException {
 public:
  enum {
    none = 0,
    generic = 1,
    genericException = 1,
    readOnly = 2,
    endOfFile = 3,
    writeOnly = 4,
    badIndex = 5,
    badClass = 6,
    badSchema = 7,
  };

  explicit CArchiveException(int cause = none, const CString& fileName = CString());

  int m_cause;
  CString m_strFileName;
};

class CFileException : public CException {
 public:
  enum {
    none = 0,
    generic = 1,
    genericException = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14,
  };

  explicit CFileException(int cause = none, int32_t osError = -1, const CString& fileName = CString());

  // The cause for an errno value from the file system.
  static int ErrnoToCause(int err);

  int m_cause;
  int32_t m_lOsError;  // the errno behind the cause, or -1
  CString m_strFileName;
};

[[noreturn]] void ThrowMemoryException();
[[noreturn]] void ThrowArchiveException(int cause, const CString& fileName = CString());
[[noreturn]] void ThrowFileException(int cause, int32_t osError = -1, const CString& fileName = CString());
// Throws the file exception for errno `err` (its cause by ErrnoToCause).
[[noreturn]] void ThrowFileErrno(int err, const CString& fileName = CString());
