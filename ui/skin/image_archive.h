// The skin archive (".zdf"): a read-only file of BMP pictures with their home positions on the skin.
//
// Layout, little-endian: a 40-byte header (the magic "LAUR" at 4, the directory's file offset at 12 and
// the entry count at 16; the other bytes are not read), then wherever the header says a directory of
// 40-byte records (data size at 0, data offset at 12, signed home x and y at 16 and 20, a NUL-padded
// 16-character name at 24). Entries are numbered from 1 in directory order; each one's data is a whole
// BMP file image.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/framework/cstring.h"
#include "platform/framework/file.h"
#include "platform/win/win_types.h"

inline constexpr uint32_t kImageArchiveMagic = 0x5255414C;  // "LAUR"
inline constexpr uint32_t kImageArchiveHeaderSize = 40;
inline constexpr uint32_t kImageArchiveRecordSize = 40;
inline constexpr int kImageArchiveNameSize = 16;

struct ImageArchiveHeader {
  uint8_t bytes[kImageArchiveHeaderSize];
  uint32_t magic;
  uint32_t directoryOffset;
  uint32_t entryCount;
};

struct ImageArchiveRecord {
  uint32_t size;
  uint32_t offset;
  int32_t homeX;
  int32_t homeY;
  char name[kImageArchiveNameSize + 1];  // always terminated, even for a name of all 16 characters
  std::vector<BYTE> data;                // the cached entry; empty until read
  bool cached = false;
};

class CImageArchive {
 public:
  CImageArchive() = default;
  ~CImageArchive();
  CImageArchive(const CImageArchive&) = delete;
  CImageArchive& operator=(const CImageArchive&) = delete;

  // Opens the archive at a Windows path for reading, exclusively. 1, or 0 with the cause kept (a
  // sharing violation, when another copy holds the file, is cause 11).
  int Open(const char* path);
  // ReadHeader, then ReadDirectory.
  int Load();
  // 1 when 40 header bytes were read from the start and the magic matches.
  int ReadHeader();
  // The directory, one record per entry; 0, with no directory left, when it is not all in the file.
  int ReadDirectory();
  // Entry n's name; null for n outside 1 to the count.
  const char* GetEntryName(int n) const;
  // Entry n's bytes, read on first use and kept; null for n outside 1 to the count or when its data
  // is not all in the file.
  BYTE* GetEntry(int n);
  // Frees entry n's cached bytes; 0 for n outside 1 to the count or without a directory.
  int FreeEntry(int n);
  // Closes the file and frees every cached entry, the directory and the path.
  void Close();

  bool IsOpen() const { return m_File.IsOpen(); }
  int GetLastError() const { return m_LastError; }
  const CString& GetPath() const { return m_Path; }
  const ImageArchiveHeader& GetHeader() const { return m_Header; }
  int GetEntryCount() const { return static_cast<int>(m_Directory.size()); }
  bool HasDirectory() const { return m_HasDirectory; }
  // Entry n's directory record; null for n outside 1 to the count.
  const ImageArchiveRecord* GetRecord(int n) const;
  // The size of entry n's data (0 for an entry outside the directory).
  uint32_t GetEntrySize(int n) const;

 private:
  bool ValidEntry(int n) const { return n >= 1 && n <= GetEntryCount(); }

  ImageArchiveHeader m_Header{};
  std::vector<ImageArchiveRecord> m_Directory;
  bool m_HasDirectory = false;
  CFile m_File;
  CString m_Path;
  int m_LastError = 0;
};
