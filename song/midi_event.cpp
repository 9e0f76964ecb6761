/*
 * Keeps a message in three inline bytes or in a heap buffer; a non-null long_data_ tells GetBytes
 * and CopyFrom which one holds it. length_ limits how many bytes are copied out, so inline bytes
 * beyond it may hold older values.
 */
#include "song/midi_event.h"

#include <cstring>

#include "platform/framework/archive.h"

PLIVEX_IMPLEMENT_SERIAL(CMidiEvent, CObject, 9)

CMidiEvent::CMidiEvent() = default;

CMidiEvent::CMidiEvent(DWORD time, SHORT length, const BYTE* bytes) : time_(time) { SetData(length, bytes); }

CMidiEvent::~CMidiEvent() = default;

void CMidiEvent::Init() {
  long_data_.reset();
  length_ = 0;
  time_ = 0;
}

void CMidiEvent::SetData(SHORT length, const BYTE* bytes) {
  // The old buffer goes before the copy, so `bytes` must not point into it.
  long_data_.reset();
  if (length <= 0 || bytes == nullptr) {
    length_ = 0;
    return;
  }
  if (length <= 3) {
    status_ = bytes[0];
    if (length > 1) data1_ = bytes[1];
    if (length > 2) data2_ = bytes[2];
  } else {
    long_data_ = std::make_unique<BYTE[]>(static_cast<size_t>(length));
    std::memcpy(long_data_.get(), bytes, static_cast<size_t>(length));
  }
  length_ = length;
}

SHORT CMidiEvent::GetBytes(SHORT& length, BYTE* destination) const {
  length = length_;
  // A null destination just asks for the length, so a caller can size its buffer first.
  if (length_ <= 0 || destination == nullptr) return length_;
  if (long_data_) {
    std::memcpy(destination, long_data_.get(), static_cast<size_t>(length_));
  } else {
    const BYTE inline_bytes[3] = {status_, data1_, data2_};
    std::memcpy(destination, inline_bytes, static_cast<size_t>(length_));
  }
  return length_;
}

void CMidiEvent::CopyFrom(const CMidiEvent& other) {
  // Without this check, copying a long event onto itself would free the bytes about to be read.
  if (&other == this) return;
  time_ = other.time_;
  if (other.long_data_) {
    SetData(other.length_, other.long_data_.get());
  } else {
    long_data_.reset();
    status_ = other.status_;
    data1_ = other.data1_;
    data2_ = other.data2_;
    length_ = other.length_;
  }
}

void CMidiEvent::Serialize(CArchive&) {}
