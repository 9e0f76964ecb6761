// One timed MIDI message: up to three bytes kept inline, longer messages in a buffer of their own.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/framework/object.h"
#include "platform/win/win_types.h"
#include "services/pools.h"

class CMidiEvent : public CObject, public CPooledObject {
  PLIVEX_DECLARE_SERIAL(CMidiEvent)

 public:
  CMidiEvent();
  CMidiEvent(DWORD time, SHORT length, const BYTE* bytes);
  CMidiEvent(const CMidiEvent&) = delete;
  CMidiEvent& operator=(const CMidiEvent&) = delete;
  ~CMidiEvent() override;

  // No data, time 0.
  void Init();
  // Copies `length` bytes: up to three inline, more into a long-data buffer of exactly that length.
  void SetData(SHORT length, const BYTE* bytes);
  // Copies the event's bytes to `destination` (which holds at least `length` bytes) and returns the length.
  SHORT GetBytes(SHORT& length, BYTE* destination) const;
  // Time and bytes; long data get a buffer of their own.
  void CopyFrom(const CMidiEvent& other);

  DWORD GetTime() const { return time_; }
  void SetTime(DWORD time) { time_ = time; }

  // Channel and command of a channel message; a system message (above 0xF0) has channel 0xFF and is
  // its own command.
  BYTE GetChannel() const { return status_ > 0xF0 ? 0xFF : (status_ & 0x0F); }
  BYTE GetCommand() const { return status_ > 0xF0 ? status_ : (status_ & 0xF0); }
  BYTE GetData1() const { return data1_; }
  BYTE GetData2() const { return data2_; }
  void SetChannel(BYTE channel) { status_ = static_cast<BYTE>((status_ & 0xF0) | (channel & 0x0F)); }
  void SetCommand(BYTE command) { status_ = static_cast<BYTE>((status_ & 0x0F) | (command & 0xF0)); }
  void SetStatus(BYTE status) { status_ = status; }
  void SetData1(BYTE value) { data1_ = value; }
  void SetData2(BYTE value) { data2_ = value; }

  // Events are not stored on their own; the tracks that hold them store their bytes.
  void Serialize(CArchive& ar) override;

 private:
  BYTE status_ = 0;
  BYTE data1_ = 0;
  BYTE data2_ = 0;
  std::unique_ptr<BYTE[]> long_data_;
  DWORD time_ = 0;
  SHORT length_ = 0;
};
