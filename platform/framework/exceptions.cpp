/*
 * Builds the exceptions' message texts and turns errno values into the framework's file causes.
 * Each constructor stores the cause and file name for the catcher and composes the text that
 * what() returns. Code that has an errno goes through ThrowFileErrno, which derives the cause and
 * keeps the errno beside it; code that already knows the cause calls the other Throw functions.
 */
#include "platform/framework/exceptions.h"

#include <cerrno>

namespace {

// The position in the table is the cause number, so the order must follow the enum in
// CArchiveException. The bound 8 has to change together with the table.
const char* ArchiveCauseName(int cause) {
  static const char* const kNames[] = {"none",       "generic",   "read only", "end of file",
                                       "write only", "bad index", "bad class", "bad schema"};
  return (cause >= 0 && cause < 8) ? kNames[cause] : "unknown";
}

const char* FileCauseName(int cause) {
  static const char* const kNames[] = {"none",
                                       "generic",
                                       "file not found",
                                       "bad path",
                                       "too many open files",
                                       "access denied",
                                       "invalid file",
                                       "remove current directory",
                                       "directory full",
                                       "bad seek",
                                       "hard I/O error",
                                       "sharing violation",
                                       "lock violation",
                                       "disk full",
                                       "end of file"};
  // Other numbers can arrive because cause is a plain int; they are named "unknown" instead of
  // reading past the table.
  return (cause >= 0 && cause < 15) ? kNames[cause] : "unknown";
}

std::string WithFile(std::string text, const CString& fileName) {
  if (!fileName.IsEmpty()) text += std::string(": ") + fileName.c_str();
  return text;
}

}  // namespace

CMemoryException::CMemoryException() { message_ = "out of memory"; }

CArchiveException::CArchiveException(int cause, const CString& fileName)
    : m_cause(cause), m_strFileName(fileName) {
  // Cause 3 with the file "a.dat" gives "archive exception 3 (end of file): a.dat"; without a name
  // the text ends at the parenthesis.
  message_ = WithFile(
      std::string("archive exception ") + std::to_string(cause) + " (" + ArchiveCauseName(cause) + ")",
      fileName);
}

CFileException::CFileException(int cause, int32_t osError, const CString& fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {
  message_ = WithFile(
      std::string("file exception ") + std::to_string(cause) + " (" + FileCauseName(cause) + ")", fileName);
}

// Several errno values share a cause, so the mapping cannot be reversed; m_lOsError keeps the
// detail. EINVAL has no case and becomes generic, which is why CFile::Seek picks badSeek itself.
int CFileException::ErrnoToCause(int err) {
  switch (err) {
    case 0:
      return none;
    case ENOENT:
      return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EXDEV:
      return badPath;
    case EMFILE:
    case ENFILE:
      return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
      return accessDenied;
    case EBADF:
      return invalidFile;
    case EBUSY:
      return removeCurrentDir;
    case EMLINK:
      return directoryFull;
    case ESPIPE:
    case EOVERFLOW:
      return badSeek;
    case EIO:
      return hardIO;
    case EWOULDBLOCK:
    case ETXTBSY:
      return sharingViolation;
    case EDEADLK:
    case ENOLCK:
      return lockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return diskFull;
    default:
      return generic;
  }
}

void ThrowMemoryException() { throw CMemoryException(); }

void ThrowArchiveException(int cause, const CString& fileName) { throw CArchiveException(cause, fileName); }

void ThrowFileException(int cause, int32_t osError, const CString& fileName) {
  throw CFileException(cause, osError, fileName);
}

void ThrowFileErrno(int err, const CString& fileName) {
  throw CFileException(CFileException::ErrnoToCause(err), err, fileName);
}
