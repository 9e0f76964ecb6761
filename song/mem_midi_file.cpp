/*
 * Holds one MIDI track in a memory file: a four-byte big-endian length, then events that each
 * carry an absolute time and a short message. A track is built with Reset, writes and FinishTrack,
 * and read with Rewind followed by reads until kEnd; all of these share the one file position.
 * Queries scan the events in place, and some put the position back while others leave it moved.
 * The buffer is growable global memory when it equals global_handle_, and is otherwise treated as
 * a pool block, as Load creates it.
 */
#include "song/mem_midi_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/framework/archive.h"
#include "platform/widgets/dialogs.h"
#include "platform/win/memory.h"
#include "services/messages.h"
#include "services/pools.h"
#include "song/midi_codec.h"
#include "song/midi_event.h"

PLIVEX_IMPLEMENT_SERIAL(CMemMidiFile, CMemFile, 9)

namespace {

constexpr BYTE kNoteOn = 0x90;
// Stands for the last event time until an event has been read, so a scan that meets none rounds up
// this huge value.
constexpr DWORD kNoEventYet = 0x7FFFFFFF;
// Sizes reach files as 32-bit words.
constexpr size_t kMaxBufferBytes = 0xFFFFFFFFu;

bool IsNoteOn(BYTE status) { return (status & 0xF0) == kNoteOn; }

void ShowReallocFailure() {
  MessageBox(GetMessagesMainWindow(), "From CMemMF::Realloc -- cannot fullfill GlobalReAlloc() request.",
             "Plivex Error", MB_OK);
}

// Pool blocks go back to the current pool, which takes back only blocks of its own.
void FreePoolBlock(void* block) {
  if (CurrentPool) CurrentPool->VFree(block);
}

}  // namespace

CMemMidiFile::CMemMidiFile() : CMemFile(kGrowthStep) {}

// The buffer must go here, because the base destructor no longer reaches this class's Free.
CMemMidiFile::~CMemMidiFile() { ReleaseBuffer(); }

// ---- growth ----

uint8_t* CMemMidiFile::Alloc(size_t bytes) {
  if (bytes > kMaxBufferBytes) return nullptr;
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (!handle) return nullptr;
  global_handle_ = handle;
  return static_cast<uint8_t*>(GlobalLock(handle));
}

uint8_t* CMemMidiFile::Realloc(uint8_t* block, size_t bytes) {
  if (bytes > kMaxBufferBytes) return nullptr;
  if (block != global_handle_) {
    // A buffer read from a stream is a pool block, which cannot grow in place: move the data into
    // growable memory and give the block back.
    uint8_t* fresh = Alloc(bytes);
    // On failure the pool block has not been touched and is still the buffer.
    if (!fresh) return nullptr;
    std::memcpy(fresh, block, std::min(m_nBufferSize, bytes));
    FreePoolBlock(block);
    return fresh;
  }
  GlobalUnlock(global_handle_);
  HGLOBAL moved = GlobalReAlloc(global_handle_, bytes, GMEM_MOVEABLE);
  if (!moved) {
    // The old block still holds the data and stays the buffer.
    GlobalLock(global_handle_);
    ShowReallocFailure();
    return nullptr;
  }
  global_handle_ = moved;
  auto* p = static_cast<uint8_t*>(GlobalLock(moved));
  // GlobalReAlloc is not asked to zero the added bytes. This needs m_nBufferSize to be still the
  // old size.
  if (bytes > m_nBufferSize) std::memset(p + m_nBufferSize, 0, bytes - m_nBufferSize);
  return p;
}

void CMemMidiFile::Free(uint8_t* block) {
  // Only the grown block is ours to free; a pool block goes back with ReleaseBuffer or its pool.
  if (block && block == global_handle_) {
    GlobalUnlock(global_handle_);
    GlobalFree(global_handle_);
    global_handle_ = nullptr;
  }
}

void CMemMidiFile::ReleaseBuffer() {
  if (m_lpBuffer && m_lpBuffer == global_handle_)
    Free(m_lpBuffer);
  else if (m_lpBuffer)
    FreePoolBlock(m_lpBuffer);
  // Clearing everything makes a second call harmless and lets the next write start from nothing.
  global_handle_ = nullptr;
  m_lpBuffer = nullptr;
  m_nBufferSize = 0;
  m_nFileSize = 0;
  m_nPosition = 0;
}

// ---- MIDI track ----

void CMemMidiFile::Reset(WORD format, WORD track_count, SHORT division) {
  // The buffer is kept for reuse; only the content is dropped. The four zero bytes reserve the
  // length that FinishTrack fills in.
  m_nPosition = 0;
  m_nFileSize = 0;
  format_ = format;
  track_count_ = track_count;
  division_ = division;
  const BYTE length[4] = {0, 0, 0, 0};
  Write(length, 4);
}

void CMemMidiFile::FinishTrack() {
  BYTE length[4];
  // The length leaves out its own four bytes: a file of 24 bytes stores 20. The position ends up
  // at 4, so a write straight after this would overwrite the first event.
  StoreBigEndian32(length, m_nFileSize >= 4 ? static_cast<uint32_t>(m_nFileSize - 4) : 0);
  m_nPosition = 0;
  Write(length, 4);
}

int CMemMidiFile::Rewind() {
  if (m_nFileSize <= 4) {
    // Nothing but (part of) a header: reads must meet the end, not take the header for an event.
    m_nPosition = m_nFileSize;
    return kEnd;
  }
  m_nPosition = 4;
  return 0;
}

int CMemMidiFile::ReadShortEvent(DWORD& time, BYTE bytes[3]) {
  if (m_nPosition >= m_nFileSize) return kEnd;
  const uint32_t end = static_cast<uint32_t>(m_nFileSize);
  uint32_t pos = static_cast<uint32_t>(m_nPosition);
  uint32_t t = 0;
  // A cut-off record moves the position to the end, so later reads also report kEnd. The caller's
  // time and bytes are set only on success.
  if (!DecodeMidiTime(m_lpBuffer, end, pos, t) || pos >= end) {
    m_nPosition = m_nFileSize;
    return kEnd;
  }
  const BYTE status = m_lpBuffer[pos++];
  const int data_bytes = MidiDataBytes(status);
  if (end - pos < static_cast<uint32_t>(data_bytes)) {
    m_nPosition = m_nFileSize;
    return kEnd;
  }
  bytes[0] = status;
  bytes[1] = m_lpBuffer[pos];
  // Messages with one data byte, such as a program change, get 0 as their third byte.
  bytes[2] = data_bytes == 2 ? m_lpBuffer[pos + 1] : 0;
  m_nPosition = pos + data_bytes;
  time = t;
  return 0;
}

int CMemMidiFile::ReadEvent(CMidiEvent& event) {
  DWORD time = 0;
  BYTE bytes[3];
  if (ReadShortEvent(time, bytes) != 0) return kEnd;
  event.SetTime(time);
  event.SetData(static_cast<SHORT>(1 + MidiDataBytes(bytes[0])), bytes);
  return 0;
}

// Three bytes are stored whatever the status, while the reader takes the length from the status,
// so this is for messages with two data bytes.
void CMemMidiFile::WriteShortEvent(DWORD time, const BYTE bytes[3]) {
  BYTE record[kMaxMidiTimeBytes + 3];
  const int n = EncodeMidiTime(time, record);
  std::memcpy(record + n, bytes, 3);
  Write(record, static_cast<UINT>(n + 3));
}

void CMemMidiFile::WriteEvent(const CMidiEvent& event) {
  BYTE time_bytes[kMaxMidiTimeBytes];
  const int n = EncodeMidiTime(event.GetTime(), time_bytes);
  SHORT length = 0;
  // The first call asks for the length alone, and the second fills a buffer of that size.
  event.GetBytes(length, nullptr);
  std::vector<BYTE> bytes(static_cast<size_t>(std::max<SHORT>(length, 0)));
  event.GetBytes(length, bytes.data());
  Write(time_bytes, static_cast<UINT>(n));
  Write(bytes.data(), static_cast<UINT>(bytes.size()));
}

DWORD CMemMidiFile::GetLastEventTime() {
  DWORD last = 0;
  // The scan leaves the position at the end of the track; call Rewind before reading again.
  if (Rewind() != 0) return 0;
  DWORD time = 0;
  BYTE bytes[3];
  while (ReadShortEvent(time, bytes) == 0) last = time;
  return last;
}

DWORD CMemMidiFile::NextNoteOnTime() {
  const size_t saved = m_nPosition;
  DWORD last = kNoEventYet;
  DWORD time = 0;
  BYTE bytes[3];
  DWORD result = 0;
  for (;;) {
    if (ReadShortEvent(time, bytes) != 0) {
      // With no note-on ahead, the last event's time rounded up to a bar stands in for the next
      // note.
      result = RoundUpToBar(last);
      break;
    }
    if (IsNoteOn(bytes[0])) {
      result = time;
      break;
    }
    last = time;
  }
  // Restored so that callers can look ahead in the middle of a walk, as FindNextNote does.
  m_nPosition = saved;
  return result;
}

DWORD CMemMidiFile::FirstNoteOn(BYTE& status, BYTE& data1, BYTE& data2) {
  // A status still 0 on return tells the caller that there is no note-on. The search begins at the
  // first event, wherever the position was.
  status = data1 = data2 = 0;
  const size_t saved = m_nPosition;
  DWORD last = kNoEventYet;
  DWORD result = RoundUpToBar(last);
  if (Rewind() == 0) {
    DWORD time = 0;
    BYTE bytes[3];
    for (;;) {
      if (ReadShortEvent(time, bytes) != 0) {
        result = RoundUpToBar(last);
        break;
      }
      if (IsNoteOn(bytes[0])) {
        status = bytes[0];
        data1 = bytes[1];
        data2 = bytes[2];
        result = time;
        break;
      }
      last = time;
    }
  }
  m_nPosition = saved;
  return result;
}

int CMemMidiFile::CountEventsBefore(DWORD limit) {
  int count = 0;
  if (Rewind() != 0) return 0;
  DWORD time = 0;
  BYTE bytes[3];
  while (ReadShortEvent(time, bytes) == 0) {
    // Note-ons alone are counted. A limit of 0 takes them all; otherwise it is inclusive, so 480
    // counts a note at 480.
    if (IsNoteOn(bytes[0]) && (limit == 0 || time <= limit)) ++count;
  }
  return count;
}

int CMemMidiFile::FindNextNote(DWORD& start, DWORD& length, BYTE& note) {
  DWORD time = 0;
  BYTE bytes[3];
  for (;;) {
    if (ReadShortEvent(time, bytes) != 0) return kEnd;
    if (IsNoteOn(bytes[0])) break;
  }
  start = time;
  note = bytes[1];
  // The length runs to the next note-on, not to the note-off: notes at 0 and 480 give 480.
  length = NextNoteOnTime() - start;
  return 0;
}

int CMemMidiFile::CollectNotes(std::vector<DWORD>& starts, DWORD time) {
  const int count = CountEventsBefore(time);
  // Counting has left the position at the end, so the walk must start over. Starts are added
  // behind whatever the vector already holds.
  Rewind();
  for (int i = 0; i < count; ++i) {
    DWORD start = 0;
    DWORD length = 0;
    BYTE note = 0;
    if (FindNextNote(start, length, note) != 0) return -1;
    starts.push_back(start);
  }
  return 0;
}

double CMemMidiFile::GetVelocityScale() {
  int loudest = 0;
  if (Rewind() == 0) {
    DWORD time = 0;
    BYTE bytes[3];
    while (ReadShortEvent(time, bytes) == 0) {
      if (IsNoteOn(bytes[0])) loudest = std::max<int>(loudest, bytes[2]);
    }
  }
  // A track without audible notes would divide by zero. A loudest velocity of 100 gives 1.27,
  // which lifts it to 127.
  if (loudest == 0 || loudest == 127) return 1.0;
  return 127.0 / loudest;
}

// ---- archive form ----

void CMemMidiFile::Serialize(CArchive& ar) {
  if (ar.IsStoring())
    Store(ar);
  else
    Load(ar);
}

void CMemMidiFile::Store(CArchive& ar) {
  const DWORD buffer_size = static_cast<DWORD>(m_nBufferSize);
  const DWORD data_size = static_cast<DWORD>(m_nFileSize);
  // Load reads these fields in the same order and widths; the growth step keeps its low 16 bits.
  ar << static_cast<WORD>(m_nGrowBytes) << buffer_size << data_size << format_ << track_count_ << division_;
  if (data_size > 0) ar.Write(m_lpBuffer, data_size);
}

void CMemMidiFile::Load(CArchive& ar) {
  // Stays 0 on every early exit, which tells the owner that the track did not load. The header
  // goes into locals first, so a refused stream leaves the old content alone.
  loaded_ = 0;
  WORD growth = 0;
  DWORD buffer_size = 0;
  DWORD data_size = 0;
  WORD format = 0;
  WORD track_count = 0;
  SHORT division = 0;
  ar >> growth >> buffer_size >> data_size >> format >> track_count >> division;
  // Data that do not fit their buffer, or that the stream cannot hold, are refused before anything is
  // taken from the pool.
  if (data_size > buffer_size) ThrowArchiveException(CArchiveException::generic);
  ar.RequireBytes(data_size);

  ReleaseBuffer();
  m_nGrowBytes = growth;
  format_ = format;
  track_count_ = track_count;
  division_ = division > 0 ? division : kDivision;

  if (buffer_size == 0) {
    loaded_ = 1;
    return;
  }
  BYTE* block = CurrentPool ? static_cast<BYTE*>(CurrentPool->VAlloc(buffer_size)) : nullptr;
  // Without a pool block the track is left empty and not loaded.
  if (!block) return;
  m_lpBuffer = block;
  m_nBufferSize = buffer_size;
  loaded_ = 1;
  if (data_size == 0) return;
  ar.ReadExact(m_lpBuffer, data_size);
  // Set after the read, so a read that raises leaves an empty track rather than one with partial
  // data.
  m_nFileSize = data_size;
  m_nPosition = 0;
}
