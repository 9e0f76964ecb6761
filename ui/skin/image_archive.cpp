/*
 * Reads a picture archive in stages: opening the path, checking the header, loading the directory,
 * then fetching an entry's bytes when they are first asked for. The stages share one file handle
 * and must run in that order, because the directory's place and length come from the header. Entry
 * numbers start at 1 and map to m_Directory[n - 1]. Fetched bytes live inside the directory
 * records, so reloading the directory or closing the open file ends the pointers handed out
 * earlier.
 */
#include "ui/skin/image_archive.h"

#include <cstring>
#include <string>

#include "platform/win/paths.h"

namespace {

// Built byte by byte, so neither alignment nor the host's byte order matters: 4C 41 55 52 gives
// 0x5255414C.
uint32_t Get32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

}  // namespace

CImageArchive::~CImageArchive() { Close(); }

int CImageArchive::Open(const char* path) {
  Close();
  m_LastError = CFileException::none;
  std::string linuxPath;
  // The null test must come first, since the path is converted only when there is one.
  if (path == nullptr || !WindowsPathToLinux(path, linuxPath)) {
    m_LastError = CFileException::badPath;
    return 0;
  }
  CFileException error;
  if (!m_File.Open(linuxPath.c_str(), CFile::modeRead | CFile::shareCompat, &error)) {
    m_LastError = error.m_cause;
    return 0;
  }
  m_Path = path;
  return 1;
}

// A failed header stops here, so the directory is not looked for at an offset taken from a bad
// header.
int CImageArchive::Load() { return ReadHeader() && ReadDirectory() ? 1 : 0; }

int CImageArchive::ReadHeader() {
  if (!m_File.IsOpen()) return 0;
  try {
    m_File.Seek(0, CFile::begin);
    if (m_File.Read(m_Header.bytes, kImageArchiveHeaderSize) != kImageArchiveHeaderSize) return 0;
  } catch (CFileException&) {
    return 0;
  }
  m_Header.magic = Get32(m_Header.bytes + 4);
  m_Header.directoryOffset = Get32(m_Header.bytes + 12);
  m_Header.entryCount = Get32(m_Header.bytes + 16);
  return m_Header.magic == kImageArchiveMagic ? 1 : 0;
}

int CImageArchive::ReadDirectory() {
  m_Directory.clear();
  m_HasDirectory = false;
  if (!m_File.IsOpen()) return 0;
  try {
    // A count the file cannot hold is refused before anything is allocated for it.
    const uint64_t length = m_File.GetLength();
    // Both terms are widened to 64 bits so the sum cannot wrap: 0xFFFFFFFF records would need
    // about 172 billion bytes.
    const uint64_t end = static_cast<uint64_t>(m_Header.directoryOffset) +
                         uint64_t{m_Header.entryCount} * kImageArchiveRecordSize;
    if (end > length) return 0;
    m_File.Seek(m_Header.directoryOffset, CFile::begin);
    m_Directory.resize(m_Header.entryCount);
    for (ImageArchiveRecord& record : m_Directory) {
      uint8_t raw[kImageArchiveRecordSize];
      if (m_File.Read(raw, kImageArchiveRecordSize) != kImageArchiveRecordSize) {
        m_Directory.clear();
        return 0;
      }
      record.size = Get32(raw);
      record.offset = Get32(raw + 12);
      record.homeX = static_cast<int32_t>(Get32(raw + 16));
      record.homeY = static_cast<int32_t>(Get32(raw + 20));
      std::memcpy(record.name, raw + 24, kImageArchiveNameSize);
      record.name[kImageArchiveNameSize] = 0;
    }
  } catch (CFileException&) {
    m_Directory.clear();
    return 0;
  }
  // Set only after the last record is read, so a partly read directory does not count as one.
  m_HasDirectory = true;
  return 1;
}

const ImageArchiveRecord* CImageArchive::GetRecord(int n) const {
  return ValidEntry(n) ? &m_Directory[n - 1] : nullptr;
}

uint32_t CImageArchive::GetEntrySize(int n) const { return ValidEntry(n) ? m_Directory[n - 1].size : 0; }

const char* CImageArchive::GetEntryName(int n) const {
  return ValidEntry(n) ? m_Directory[n - 1].name : nullptr;
}

BYTE* CImageArchive::GetEntry(int n) {
  if (!ValidEntry(n)) return nullptr;
  ImageArchiveRecord& record = m_Directory[n - 1];
  // Repeated calls return the same buffer until FreeEntry, ReadDirectory or Close releases it.
  if (record.cached) return record.data.data();
  if (record.size == 0 || !m_File.IsOpen()) return nullptr;
  try {
    if (uint64_t{record.offset} + record.size > m_File.GetLength()) return nullptr;
    // Read into a local buffer first, so a short read or an exception leaves the record uncached
    // and a later call can try again.
    std::vector<BYTE> data(record.size);
    m_File.Seek(record.offset, CFile::begin);
    if (m_File.Read(data.data(), record.size) != record.size) return nullptr;
    record.data = std::move(data);
  } catch (CFileException&) {
    return nullptr;
  }
  record.cached = true;
  return record.data.data();
}

int CImageArchive::FreeEntry(int n) {
  if (!m_HasDirectory || !ValidEntry(n)) return 0;
  ImageArchiveRecord& record = m_Directory[n - 1];
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<BYTE>().swap(record.data);
  record.cached = false;
  return 1;
}

void CImageArchive::Close() {
  if (!m_File.IsOpen()) return;
  m_File.Abort();
  m_Directory.clear();
  m_HasDirectory = false;
  m_Path.Empty();
}
