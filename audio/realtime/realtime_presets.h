// The real-time effect presets ("VELT"): the document side of the mixer's real-time effect host.
// Twelve preset slots, each a CRealTimeDSPMaster (FX send gain, dry/wet mix, processing geometry, the
// on/off switch and five CRealTimeDSP effect slots of an algorithm code and six named parameters).
// CRealTimeDSPPresets selects one and pushes its settings into the host, keeps a display name and a
// ".rfx" file name per slot (no ".rfx" file is read or written) and stores itself inside mix files.
//
// Every mix (CSong) owns one; the song's destructor clears it. Main thread only. The host is reached
// through RealTimeHostCalls, which InstallRealTimeHost (realtime_kernels.h) fills with the mixer's
// real-time effect host functions at start-up; until then the calls do nothing and priming reports 0
// bytes.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/framework/collections.h"
#include "platform/framework/cstring.h"
#include "platform/framework/object.h"
#include "services/pools.h"

// The host functions the presets call, named as the mixer exports them.
struct RealTimeHostCalls {
  std::function<void(int slot, int code)> MixerSetRealTimeDSPAlgorithm;
  std::function<void(int slot, float p1, float p2, float p3, float p4, float p5, float p6)>
      MixerSetRealTimeDSP;
  std::function<void(int geometry)> MixerSetProcessingGeometry;
  std::function<void(float gain)> MixerSetFXGain;
  std::function<void(float mix)> MixerSetFXMix;
  std::function<void()> MixerSetDSPOn;
  std::function<void()> MixerSetDSPOff;
  std::function<void(int preset)> MixerSetPreset;
  // Primes the preset; the bytes its effect states take.
  std::function<uint32_t(int preset)> MixerInitPreset;
  std::function<void()> MixerDestroyAll;
};
RealTimeHostCalls& GetRealTimeHostCalls();
void ResetRealTimeHostCalls();  // back to the empty calls (tests)

inline constexpr int kRealTimeParams = 6;
inline constexpr int kRealTimeSlots = 5;
inline constexpr int kRealTimePresets = 12;
inline constexpr int kRealTimeAlgorithmNames = 8;
inline constexpr uint16_t kRealTimeKindTempo = 8;  // the value follows the tempo (seconds per sixteenth)
inline constexpr uint32_t kRealTimePresetsPoolBytes = 4096;

// Algorithm codes.
inline constexpr uint16_t kRtEmpty = 0;
inline constexpr uint16_t kRtFlange = 3;
inline constexpr uint16_t kRtDelay = 4;
inline constexpr uint16_t kRtReverb = 5;
inline constexpr uint16_t kRtLowPass = 11;
inline constexpr uint16_t kRtHighPass = 12;
inline constexpr uint16_t kRtBandPass = 13;
inline constexpr uint16_t kRtDistortion = 17;

class CRealTimeDSP : public CObject {
  PLIVEX_DECLARE_SERIAL(CRealTimeDSP)

 public:
  static constexpr uint16_t kVersion = 1;

  CRealTimeDSP();
  ~CRealTimeDSP() override = default;
  CRealTimeDSP(const CRealTimeDSP&) = default;
  CRealTimeDSP& operator=(const CRealTimeDSP&) = default;

  // The code and its parameter table; every parameter first "Unused", 1.0 in 0..1, kind 0, id 0.
  void SetAlgorithm(uint16_t code);
  // Indices outside 0..5 are ignored.
  void SetParameterRange(int index, uint16_t spare, float minimum, float maximum);
  void SetParameterValue(int index, float value);
  void SetParameterName(int index, const CString& name);
  // When the BPM differs: tempo and seconds per sixteenth; every kind-8 value follows.
  void SetTempo(float bpm);
  void PushToMixer(int slot) const;
  // Version 1, the two name arrays, the code, then six parameter records; reading recomputes the
  // ranges. A version above 1 is a bad schema.
  void Serialize(CArchive& ar) override;

  uint16_t GetAlgorithm() const { return code_; }
  float GetValue(int i) const { return values_[Index(i)]; }
  float GetMinimum(int i) const { return minima_[Index(i)]; }
  float GetMaximum(int i) const { return maxima_[Index(i)]; }
  float GetRange(int i) const { return ranges_[Index(i)]; }
  uint16_t GetSpare(int i) const { return spare_[Index(i)]; }
  uint16_t GetKind(int i) const { return kinds_[Index(i)]; }
  uint16_t GetIdentifier(int i) const { return ids_[Index(i)]; }
  const CString& GetParameterName(int i) const { return param_names_[Index(i)]; }
  const CStringArray& GetAlgorithmNames() const { return algorithm_names_; }
  float GetTempo() const { return tempo_; }
  float GetSixteenth() const { return sixteenth_; }
  int16_t GetScreenWidth() const { return screen_width_; }
  int16_t GetScreenHeight() const { return screen_height_; }
  void SetPool(CVGlobal* pool) { pool_ = pool; }

  bool SameSettings(const CRealTimeDSP& other) const;

 protected:
  static int Index(int i) { return i >= 0 && i < kRealTimeParams ? i : 0; }
  void SetParameter(int i, const char* name, float value, float minimum, float maximum, uint16_t id,
                    uint16_t kind = 0);
  // The two arrays hold exactly the names the layout has, whatever a file gave.
  void FitNameArrays();

  int16_t screen_width_ = 0;
  int16_t screen_height_ = 0;
  float ranges_[kRealTimeParams] = {};
  float tempo_ = 1.0f;
  float sixteenth_ = 15.0f;
  CVGlobal* pool_ = nullptr;
  int32_t channels_ = 2;
  int32_t rate_ = 44100;
  float fixed_[3] = {0.75f, 0.1f, 0.1f};
  CStringArray algorithm_names_;
  CString param_names_[kRealTimeParams];
  float values_[kRealTimeParams] = {};
  uint16_t spare_[kRealTimeParams] = {};
  float minima_[kRealTimeParams] = {};
  float maxima_[kRealTimeParams] = {};
  uint16_t kinds_[kRealTimeParams] = {};
  uint16_t ids_[kRealTimeParams] = {};
  uint16_t code_ = kRtEmpty;
};

class CRealTimeDSPMaster : public CRealTimeDSP {
  PLIVEX_DECLARE_SERIAL(CRealTimeDSPMaster)

 public:
  static constexpr uint16_t kVersion = 2;

  CRealTimeDSPMaster();
  ~CRealTimeDSPMaster() override = default;

  void Apply();
  void Reset();
  // The bytes the preset's effect states take once primed.
  uint32_t Prime(int preset);
  // The master record, version 2, the geometry as 16 bits, the five slots. A truncated master or one
  // of a newer version keeps what was read (the end-of-file and bad-schema errors stop here).
  void Serialize(CArchive& ar) override;

  CRealTimeDSP& GetSlot(int i) { return slots_[i >= 0 && i < kRealTimeSlots ? i : 0]; }
  const CRealTimeDSP& GetSlot(int i) const { return slots_[i >= 0 && i < kRealTimeSlots ? i : 0]; }
  int32_t GetGeometry() const { return geometry_; }
  // 0..5; other values are ignored, as the host ignores them.
  void SetGeometry(int32_t geometry);
  int32_t GetSwitch() const { return switch_; }
  void SetSwitch(int32_t on) { switch_ = on; }
  float GetFXSendGain() const { return values_[0]; }
  float GetFXMix() const { return values_[1]; }
  float GetMasterTempo() const { return master_tempo_; }
  void SetMasterTempo(float bpm) { master_tempo_ = bpm; }
  // True when a read stopped early inside this master.
  bool WasCut() const { return cut_; }

  bool SameSettings(const CRealTimeDSPMaster& other) const;

 private:
  void SetMasterRecord();

  int32_t geometry_ = 0;
  int32_t cleared_ = 0;
  int32_t switch_ = 0;
  CRealTimeDSP slots_[kRealTimeSlots];
  float master_tempo_ = 120.0f;
  bool cut_ = false;
};

class CRealTimeDSPPresets : public CObject {
  PLIVEX_DECLARE_SERIAL(CRealTimeDSPPresets)

 public:
  static constexpr uint16_t kVersion = 2;

  CRealTimeDSPPresets();
  ~CRealTimeDSPPresets() override;
  CRealTimeDSPPresets(const CRealTimeDSPPresets&) = delete;
  CRealTimeDSPPresets& operator=(const CRealTimeDSPPresets&) = delete;

  void Select(int index);
  void ResetCurrent();
  void RemoveAll();
  void MeasureMemory();
  void BuildDefaults();
  // Storing writes the preset stream. Loading replaces the presets; a block that cannot be read gives
  // the twelve defaults instead, and nothing reaches the caller (see ReadBlock for the mix reader).
  void Serialize(CArchive& ar) override;

  // The two halves of loading, for a reader that first reads a whole file and only then changes the
  // song: ReadBlock reads the stream into presets that hold none yet and calls nothing in the host;
  // it raises the archive's exceptions. FinishLoad then primes the presets read (ok) or builds the
  // defaults (not ok).
  void ReadBlock(CArchive& ar);
  void FinishLoad(bool ok);
  // Takes every preset, name and the current index of `other` (left empty); this set's own are
  // removed first.
  void TakeFrom(CRealTimeDSPPresets& other);

  int GetPresetCount() const { return preset_count_; }
  int GetCurrentIndex() const { return current_index_; }
  CRealTimeDSPMaster* GetCurrent() const { return current_; }
  CRealTimeDSPMaster* GetPreset(int i) const;
  // Names of slots outside 0..11 read empty and are not set.
  CString GetDisplayName(int i) const;
  void SetDisplayName(int i, const CString& name);
  CString GetFileName(int i) const;
  void SetFileName(int i, const CString& name);
  int32_t GetEmptyFlag(int i) const { return i >= 0 && i < kRealTimePresets ? empty_[i] : 0; }
  uint32_t GetMemory(int i) const;
  uint32_t GetTotalMemory() const { return total_memory_; }
  const CLockedDWordArray& GetLockedWords() const { return locked_words_; }
  CVGlobal& GetPool() { return pool_; }
  // The folder the ".rfx" names are kept in (the registry's "VELT Prompt" "Directory" wins).
  const CString& GetFolder() const { return folder_; }
  void SetFolder(const CString& folder) { folder_ = folder; }

 private:
  // File names, display names and empty flags of the twelve slots from the registry.
  void ReadSlotFiles();
  void ClearFields();

  int32_t cleared_a_ = 0;
  int32_t cleared_b_ = 0;
  CLockedDWordArray locked_words_;
  int32_t count_word_ = 10;
  int32_t preset_count_ = 0;
  int32_t current_index_ = 0;
  CObArray masters_;
  CRealTimeDSPMaster* current_ = nullptr;
  CDWordArray memory_;
  uint32_t total_memory_ = 0;
  CStringArray display_names_;
  int32_t cleared_c_[3] = {};
  CStringArray file_names_;
  int32_t empty_[kRealTimePresets] = {};

  CVGlobal pool_;
  CString folder_;
};
