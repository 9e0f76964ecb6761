#include "song/mem_midi_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/framework/archive.h"
#include "services/pools.h"
#include "song/midi_codec.h"
#include "song/midi_event.h"

IMPLEMENT_SERIAL(CMemMidiFile, CObject, 9)

namespace {

constexpr BYTE kNoteOn = 0x90;
constexpr DWORD kNoEventYet = 0x7FFFFFFF;

bool IsNoteOn(BYTE status) { return (status & 0xF0) == kNoteOn; }

// Pool blocks go back to the current pool, which takes back only blocks of its own.
void FreePoolBlock(void* block) {
  if (CurrentPool) CurrentPool->VFree(block);
}

}  // namespace

CMemMidiFile::CMemMidiFile() = default;

CMemMidiFile::~CMemMidiFile() { ReleaseBuffer(); }

// ---- memory file ----

UINT CMemMidiFile::Read(void* destination, UINT count) {
  if (position_ >= file_size_ || count == 0) return 0;
  const UINT n = std::min<DWORD>(count, file_size_ - position_);
  std::memcpy(destination, buffer_ + position_, n);
  position_ += n;
  return n;
}

void CMemMidiFile::Write(const void* source, UINT count) {
  if (count == 0) return;
  if (count > std::numeric_limits<DWORD>::max() - position_) AfxThrowMemoryException();
  const DWORD end = position_ + count;
  if (end > buffer_size_) GrowFile(end);
  std::memcpy(buffer_ + position_, source, count);
  position_ = end;
  if (position_ > file_size_) file_size_ = position_;
}

void CMemMidiFile::GrowFile(DWORD needed) {
  if (growth_step_ == 0) AfxThrowMemoryException();
  const uint64_t steps = (static_cast<uint64_t>(needed) - buffer_size_ + growth_step_ - 1) / growth_step_;
  const uint64_t grown = buffer_size_ + steps * growth_step_;
  if (grown > std::numeric_limits<DWORD>::max()) AfxThrowMemoryException();
  const DWORD new_size = static_cast<DWORD>(grown);
  BYTE* fresh = buffer_ ? Realloc(buffer_, new_size) : Alloc(new_size);
  if (!fresh) AfxThrowMemoryException();
  buffer_ = fresh;
  buffer_size_ = new_size;
}

BYTE* CMemMidiFile::Alloc(DWORD bytes) {
  void* block = std::calloc(bytes, 1);
  if (block) global_handle_ = block;
  return static_cast<BYTE*>(block);
}

BYTE* CMemMidiFile::Realloc(BYTE* buffer, DWORD bytes) {
  if (!global_handle_) {
    // A buffer read from a stream is a pool block, which cannot grow in place: move the data into
    // growable memory and give the block back.
    BYTE* fresh = Alloc(bytes);
    if (!fresh) return nullptr;
    std::memcpy(fresh, buffer, std::min(buffer_size_, bytes));
    FreePoolBlock(buffer);
    return fresh;
  }
  void* moved = std::realloc(global_handle_, bytes);
  if (!moved) {
    MessageBox(nullptr, "From CMemMF::Realloc -- cannot fullfill GlobalReAlloc() request.", "Plivex Error", MB_OK);
    return nullptr;
  }
  if (bytes > buffer_size_) std::memset(static_cast<BYTE*>(moved) + buffer_size_, 0, bytes - buffer_size_);
  global_handle_ = moved;
  return static_cast<BYTE*>(moved);
}

void CMemMidiFile::Free(BYTE*) {
  if (global_handle_) {
    std::free(global_handle_);
    global_handle_ = nullptr;
  }
  buffer_ = nullptr;
}

void CMemMidiFile::ReleaseBuffer() {
  if (global_handle_) {
    Free(buffer_);
  } else if (buffer_) {
    FreePoolBlock(buffer_);
    buffer_ = nullptr;
  }
  buffer_size_ = 0;
  file_size_ = 0;
  position_ = 0;
}

// ---- MIDI track ----

void CMemMidiFile::Reset(WORD format, WORD track_count, SHORT division) {
  position_ = 0;
  file_size_ = 0;
  format_ = format;
  track_count_ = track_count;
  division_ = division;
  const BYTE length[4] = {0, 0, 0, 0};
  Write(length, 4);
}

void CMemMidiFile::FinishTrack() {
  BYTE length[4];
  StoreBigEndian32(length, file_size_ >= 4 ? file_size_ - 4 : 0);
  position_ = 0;
  Write(length, 4);
}

int CMemMidiFile::Rewind() {
  if (file_size_ <= 4) {
    // Nothing but (part of) a header: reads must meet the end, not take the header for an event.
    position_ = file_size_;
    return kEnd;
  }
  position_ = 4;
  return 0;
}

int CMemMidiFile::ReadShortEvent(DWORD& time, BYTE bytes[3]) {
  if (position_ >= file_size_) return kEnd;
  uint32_t pos = position_;
  uint32_t t = 0;
  if (!DecodeMidiTime(buffer_, file_size_, pos, t) || pos >= file_size_) {
    position_ = file_size_;
    return kEnd;
  }
  const BYTE status = buffer_[pos++];
  const int data_bytes = MidiDataBytes(status);
  if (file_size_ - pos < static_cast<uint32_t>(data_bytes)) {
    position_ = file_size_;
    return kEnd;
  }
  bytes[0] = status;
  bytes[1] = buffer_[pos];
  bytes[2] = data_bytes == 2 ? buffer_[pos + 1] : 0;
  position_ = pos + data_bytes;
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
  event.GetBytes(length, nullptr);
  std::vector<BYTE> bytes(static_cast<size_t>(std::max<SHORT>(length, 0)));
  event.GetBytes(length, bytes.data());
  Write(time_bytes, static_cast<UINT>(n));
  Write(bytes.data(), static_cast<UINT>(bytes.size()));
}

DWORD CMemMidiFile::GetLastEventTime() {
  DWORD last = 0;
  if (Rewind() != 0) return 0;
  DWORD time = 0;
  BYTE bytes[3];
  while (ReadShortEvent(time, bytes) == 0) last = time;
  return last;
}

DWORD CMemMidiFile::NextNoteOnTime() {
  const DWORD saved = position_;
  DWORD last = kNoEventYet;
  DWORD time = 0;
  BYTE bytes[3];
  DWORD result = 0;
  for (;;) {
    if (ReadShortEvent(time, bytes) != 0) {
      result = RoundUpToBar(last);
      break;
    }
    if (IsNoteOn(bytes[0])) {
      result = time;
      break;
    }
    last = time;
  }
  position_ = saved;
  return result;
}

DWORD CMemMidiFile::FirstNoteOn(BYTE& status, BYTE& data1, BYTE& data2) {
  status = data1 = data2 = 0;
  const DWORD saved = position_;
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
  position_ = saved;
  return result;
}

int CMemMidiFile::CountEventsBefore(DWORD limit) {
  int count = 0;
  if (Rewind() != 0) return 0;
  DWORD time = 0;
  BYTE bytes[3];
  while (ReadShortEvent(time, bytes) == 0) {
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
  length = NextNoteOnTime() - start;
  return 0;
}

int CMemMidiFile::CollectNotes(std::vector<DWORD>& starts, DWORD time) {
  const int count = CountEventsBefore(time);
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
  ar << static_cast<WORD>(growth_step_) << buffer_size_ << file_size_ << format_ << track_count_ << division_;
  if (file_size_ > 0) ar.Write(buffer_, file_size_);
}

void CMemMidiFile::Load(CArchive& ar) {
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
  if (data_size > buffer_size) AfxThrowArchiveException(CArchiveException::genericException);
  ar.EnsureAvailable(data_size);

  ReleaseBuffer();
  growth_step_ = growth;
  format_ = format;
  track_count_ = track_count;
  division_ = division > 0 ? division : kDivision;

  if (buffer_size == 0) {
    loaded_ = 1;
    return;
  }
  BYTE* block = CurrentPool ? static_cast<BYTE*>(CurrentPool->VAlloc(buffer_size)) : nullptr;
  if (!block) return;
  buffer_ = block;
  buffer_size_ = buffer_size;
  loaded_ = 1;
  if (data_size == 0) return;
  ar.Read(buffer_, data_size);
  file_size_ = data_size;
  position_ = 0;
}
