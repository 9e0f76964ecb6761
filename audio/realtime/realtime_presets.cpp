/*
 * Holds the real-time effect presets and carries their settings to the mixer. A preset is a master
 * record, with send gain and dry/wet mix, plus a row of effect slots, each an algorithm code and a
 * fixed set of parameters. Selecting a preset applies it: the master's settings go out first, then
 * each slot's algorithm and values, through one shared table of host calls. Loading reads a block
 * from an archive, joins it with the slot files named in the registry, measures each preset's
 * memory by selecting it, and falls back to default presets when the archive fails.
 */
#include "audio/realtime/realtime_presets.h"

#include <algorithm>
#include <memory>

#include "app/state/shell_state.h"
#include "platform/display/screen.h"
#include "platform/framework/archive.h"
#include "platform/framework/exceptions.h"
#include "services/messages.h"
#include "services/registry_access.h"

PLIVEX_IMPLEMENT_SERIAL(CRealTimeDSP, CObject, 1)
PLIVEX_IMPLEMENT_SERIAL(CRealTimeDSPMaster, CRealTimeDSP, 1)
PLIVEX_IMPLEMENT_SERIAL(CRealTimeDSPPresets, CObject, 1)

namespace {

constexpr UINT kDisabledName = 689;
constexpr float kDefaultFXSendGain = 0.7f;

// Shared by every object here. Each entry is tested before it is called, so presets can be built,
// edited and loaded while the table is still empty; the mixer then simply hears nothing.
RealTimeHostCalls g_host;

const char* const kAlgorithmNames[kRealTimeAlgorithmNames] = {
    "Undefined", "Low Pass Filter", "Band Pass Filter", "High Pass Filter",
    "Flange",    "Distortion",      "Digital Delay",    "Reverb"};

// A stored text array, read field by field like every other.
void SerializeNames(CArchive& ar, CStringArray& names) { names.Serialize(ar); }

}  // namespace

RealTimeHostCalls& GetRealTimeHostCalls() { return g_host; }
void ResetRealTimeHostCalls() { g_host = RealTimeHostCalls{}; }

// ---- CRealTimeDSP ----

CRealTimeDSP::CRealTimeDSP() {
  screen_width_ = static_cast<int16_t>(GetSystemMetrics(SM_CXSCREEN));
  screen_height_ = static_cast<int16_t>(GetSystemMetrics(SM_CYSCREEN));
  // Filled before any derived constructor runs: the master renames entry 0 with SetAt, which needs
  // the entry to exist.
  for (const char* name : kAlgorithmNames) algorithm_names_.Add(name);
  SetAlgorithm(kRtEmpty);
}

// The index is not checked here; the callers in this file pass constants or loop counters below
// kRealTimeParams. The range is derived from the limits, and the spare word goes back to 0.
void CRealTimeDSP::SetParameter(int i, const char* name, float value, float minimum, float maximum,
                                uint16_t id, uint16_t kind) {
  param_names_[i] = name;
  values_[i] = value;
  minima_[i] = minimum;
  maxima_[i] = maximum;
  ranges_[i] = maximum - minimum;
  ids_[i] = id;
  kinds_[i] = kind;
  spare_[i] = 0;
}

// Every parameter is first reset to an unused 0 to 1 entry, then the chosen algorithm overwrites
// the ones it needs, so nothing survives from the previous algorithm. A low pass, for example,
// sets 0 to 2 and leaves 3 to 5 unused. An unknown code is still stored, with all parameters
// unused.
void CRealTimeDSP::SetAlgorithm(uint16_t code) {
  code_ = code;
  for (int i = 0; i < kRealTimeParams; ++i) SetParameter(i, "Unused", 1.0f, 0.0f, 1.0f, 0);
  switch (code) {
    case kRtFlange:
      SetParameter(0, "Delay Time", 0.002f, 0.0001f, 0.1f, 10);
      SetParameter(1, "Depth", 0.5f, 0.0f, 1.0f, 11);
      SetParameter(2, "LFO Speed", 0.25f, 0.0f, 5.0f, 12);
      SetParameter(3, "Feedback", 0.5f, 0.0f, 1.0f, 13);
      break;
    case kRtDelay:
      SetParameter(0, "Delay Time", 0.05f, 0.01f, 0.2f, 30);
      SetParameter(1, "Feedback", 0.5f, 0.0f, 1.0f, 31);
      SetParameter(2, "Gain", 0.5f, 0.0f, 1.0f, 0);
      SetParameter(3, "0(msec); 1(16ths)", 0.0f, 0.0f, 1.0f, 0);
      // Carries the length of a sixteenth note in seconds. The tempo kind, not the name or the
      // index, is what lets SetTempo find it later.
      SetParameter(5, "Unused", sixteenth_, 0.0f, 1.0f, 0, kRealTimeKindTempo);
      break;
    case kRtReverb:
      SetParameter(0, "Size", 0.015f, 0.001f, 1.0f, 0);
      SetParameter(1, "Surface", 0.25f, 0.0f, 1.0f, 0);
      SetParameter(2, "Mix", 0.5f, 0.0f, 1.0f, 0);
      SetParameter(3, "Cutoff Freq.", 20000.0f, 100.0f, 20000.0f, 0);
      SetParameter(4, "Diffusion", 0.5f, 0.0f, 1.0f, 0);
      SetParameter(5, "Gate", 1.0f, 0.0f, 3.0f, 44);
      break;
    case kRtLowPass:
    case kRtHighPass:
    case kRtBandPass:
      SetParameter(0, "Frequency", 1000.0f, 100.0f, 10000.0f, 2);
      SetParameter(1, "Quality", 5.0f, 1.0f, 20.0f, 3);
      SetParameter(2, "Gain", 1.0f, 0.0f, 2.0f, 1);
      break;
    case kRtDistortion:
      SetParameter(0, "Overdrive", 3.0f, 0.0f, 20.0f, 20);
      SetParameter(1, "Gain", 0.25f, 0.01f, 1.0f, 21);
      SetParameter(2, "Unused", 0.0f, 0.0f, 1.0f, 0);
      break;
    default:
      break;
  }
}

// Only the limits, the spare word and the derived range change; the current value is not clamped
// to the new limits. An index out of range is ignored.
void CRealTimeDSP::SetParameterRange(int index, uint16_t spare, float minimum, float maximum) {
  if (index < 0 || index >= kRealTimeParams) return;
  spare_[index] = spare;
  minima_[index] = minimum;
  maxima_[index] = maximum;
  ranges_[index] = maximum - minimum;
}

void CRealTimeDSP::SetParameterValue(int index, float value) {
  if (index >= 0 && index < kRealTimeParams) values_[index] = value;
}

void CRealTimeDSP::SetParameterName(int index, const CString& name) {
  if (index >= 0 && index < kRealTimeParams) param_names_[index] = name;
}

void CRealTimeDSP::SetTempo(float bpm) {
  // Written as a negated comparison so that NaN is refused along with zero and negative tempos. An
  // unchanged tempo returns before any value is rewritten, which Apply has to work around.
  if (bpm == tempo_ || !(bpm > 0.0f)) return;
  tempo_ = bpm;
  // A beat lasts 60 / bpm seconds and a sixteenth is a quarter of that: 120 bpm gives 15 / 120 =
  // 0.125 s.
  sixteenth_ = 15.0f / bpm;
  for (int i = 0; i < kRealTimeParams; ++i) {
    if (kinds_[i] == kRealTimeKindTempo) values_[i] = sixteenth_;
  }
}

// Sends the six values only. The slot's algorithm is a separate host call, which Apply makes just
// before this one.
void CRealTimeDSP::PushToMixer(int slot) const {
  if (g_host.MixerSetRealTimeDSP)
    g_host.MixerSetRealTimeDSP(slot, values_[0], values_[1], values_[2], values_[3], values_[4], values_[5]);
}

// Tops up a loaded list that is shorter than the built-in one, taking the missing names by index;
// longer lists and names already present are left alone. SetMasterRecord relies on entry 0 being
// there after a load.
void CRealTimeDSP::FitNameArrays() {
  for (int i = algorithm_names_.GetSize(); i < kRealTimeAlgorithmNames; ++i)
    algorithm_names_.Add(kAlgorithmNames[i]);
}

// Storing and loading must keep the same field order, since the archive has no field markers. The
// ranges are not stored but worked out again from the limits.
void CRealTimeDSP::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << kVersion;
    SerializeNames(ar, algorithm_names_);
    CStringArray names;
    for (const CString& name : param_names_) names.Add(name);
    SerializeNames(ar, names);
    ar << code_;
    for (int i = 0; i < kRealTimeParams; ++i)
      ar << values_[i] << spare_[i] << minima_[i] << maxima_[i] << kinds_[i] << ids_[i];
    return;
  }
  uint16_t version = 0;
  ar >> version;
  // Thrown before any field is touched. For the records inside a master, its own Serialize catches
  // this and keeps what was read so far.
  if (version > kVersion) ThrowArchiveException(CArchiveException::badSchema);
  SerializeNames(ar, algorithm_names_);
  FitNameArrays();
  // The names are carried; only the six the layout has are kept.
  CStringArray names;
  SerializeNames(ar, names);
  for (int i = 0; i < kRealTimeParams; ++i)
    param_names_[i] = i < names.GetSize() ? names[i] : CString("Unused");
  ar >> code_;
  for (int i = 0; i < kRealTimeParams; ++i) {
    ar >> values_[i] >> spare_[i] >> minima_[i] >> maxima_[i] >> kinds_[i] >> ids_[i];
    ranges_[i] = maxima_[i] - minima_[i];
  }
}

// Floats are compared exactly, with no tolerance. The ranges are left out because they follow from
// the limits, which are compared.
bool CRealTimeDSP::SameSettings(const CRealTimeDSP& o) const {
  if (code_ != o.code_) return false;
  for (int i = 0; i < kRealTimeParams; ++i) {
    if (values_[i] != o.values_[i] || spare_[i] != o.spare_[i] || minima_[i] != o.minima_[i] ||
        maxima_[i] != o.maxima_[i] || kinds_[i] != o.kinds_[i] || ids_[i] != o.ids_[i] ||
        param_names_[i] != o.param_names_[i])
      return false;
  }
  if (algorithm_names_.GetSize() != o.algorithm_names_.GetSize()) return false;
  for (int i = 0; i < algorithm_names_.GetSize(); ++i) {
    if (algorithm_names_[i] != o.algorithm_names_[i]) return false;
  }
  return true;
}

// ---- CRealTimeDSPMaster ----

CRealTimeDSPMaster::CRealTimeDSPMaster() { SetMasterRecord(); }

// The master reuses the parameter arrays of its base class: value 0 is the send gain and value 1
// the dry/wet mix, and Apply reads them by these indices.
void CRealTimeDSPMaster::SetMasterRecord() {
  algorithm_names_.SetAt(0, "MasterGainMix");
  SetParameter(0, "FX Send Gain", 1.0f, 0.0f, 1.0f, 0);
  SetParameter(1, "FX Dry/Wet Mix", 1.0f, 0.0f, 1.0f, 0);
}

void CRealTimeDSPMaster::SetGeometry(int32_t geometry) {
  if (geometry >= 0 && geometry <= 5) geometry_ = geometry;
}

// Each slot's algorithm is sent before its values, so that the values arrive for the algorithm
// they belong to.
void CRealTimeDSPMaster::Apply() {
  if (switch_) {
    if (g_host.MixerSetDSPOn) g_host.MixerSetDSPOn();
  } else if (g_host.MixerSetDSPOff) {
    g_host.MixerSetDSPOff();
  }
  if (g_host.MixerSetProcessingGeometry) g_host.MixerSetProcessingGeometry(geometry_);
  if (g_host.MixerSetFXGain) g_host.MixerSetFXGain(values_[0]);
  if (g_host.MixerSetFXMix) g_host.MixerSetFXMix(values_[1]);
  for (int slot = 0; slot < kRealTimeSlots; ++slot) {
    if (g_host.MixerSetRealTimeDSPAlgorithm)
      g_host.MixerSetRealTimeDSPAlgorithm(slot, slots_[slot].GetAlgorithm());
    slots_[slot].PushToMixer(slot);
  }
  for (CRealTimeDSP& slot : slots_) {
    // SetTempo does nothing when the tempo is unchanged, so a detour through 1 bpm forces the
    // tempo values to be rewritten, for example after SetAlgorithm or a load has replaced them. At
    // a master tempo of 120, a delay's sixteenth goes to 15 s and then to 0.125 s.
    slot.SetTempo(1.0f);
    slot.SetTempo(master_tempo_);
  }
}

// The mixer hears of the geometry and the switch at once, but the emptied slots reach it only with
// the next Apply or Prime.
void CRealTimeDSPMaster::Reset() {
  SetMasterRecord();
  geometry_ = 0;
  if (g_host.MixerSetProcessingGeometry) g_host.MixerSetProcessingGeometry(0);
  cleared_ = 0;
  switch_ = 0;
  if (g_host.MixerSetDSPOff) g_host.MixerSetDSPOff();
  for (CRealTimeDSP& slot : slots_) slot.SetAlgorithm(kRtEmpty);
}

// The host call works on the algorithms set just before it, so the loop must come first. The
// result is taken as the preset's memory in bytes, and is 0 when there is no host.
uint32_t CRealTimeDSPMaster::Prime(int preset) {
  for (int slot = 0; slot < kRealTimeSlots; ++slot) {
    if (g_host.MixerSetRealTimeDSPAlgorithm)
      g_host.MixerSetRealTimeDSPAlgorithm(slot, slots_[slot].GetAlgorithm());
  }
  return g_host.MixerInitPreset ? g_host.MixerInitPreset(preset) : 0;
}

void CRealTimeDSPMaster::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    CRealTimeDSP::Serialize(ar);
    ar << kVersion << static_cast<uint16_t>(geometry_);
    for (CRealTimeDSP& slot : slots_) slot.Serialize(ar);
    return;
  }
  try {
    CRealTimeDSP::Serialize(ar);
    uint16_t version = 0;
    uint16_t geometry = 0;
    ar >> version;
    if (version > kVersion) ThrowArchiveException(CArchiveException::badSchema);
    ar >> geometry;
    geometry_ = geometry;
    for (CRealTimeDSP& slot : slots_) slot.Serialize(ar);
  } catch (CArchiveException& e) {
    // A record that ends early or has a newer schema is kept as far as it was read: slots already
    // loaded stay, later ones keep what they had, and cut_ marks it. Other archive errors go on to
    // the caller.
    if (e.m_cause != CArchiveException::endOfFile && e.m_cause != CArchiveException::badSchema) throw;
    cut_ = true;
  }
}

// The on/off switch, the tempo and the cut_ mark are not compared, so two masters that differ only
// in these count as the same.
bool CRealTimeDSPMaster::SameSettings(const CRealTimeDSPMaster& o) const {
  if (!CRealTimeDSP::SameSettings(o) || geometry_ != o.geometry_) return false;
  for (int i = 0; i < kRealTimeSlots; ++i) {
    if (!slots_[i].SameSettings(o.slots_[i])) return false;
  }
  return true;
}

// ---- CRealTimeDSPPresets ----

CRealTimeDSPPresets::CRealTimeDSPPresets() : folder_(Shell().realTimePresetsFolder) {}

// The presets are owned here and hold a pointer to pool_, so they are deleted in the body, while
// that member still exists.
CRealTimeDSPPresets::~CRealTimeDSPPresets() { masters_.DeleteAll(); }

CRealTimeDSPMaster* CRealTimeDSPPresets::GetPreset(int i) const {
  if (i < 0 || i >= masters_.GetSize()) return nullptr;
  return static_cast<CRealTimeDSPMaster*>(masters_.GetAt(i));
}

CString CRealTimeDSPPresets::GetDisplayName(int i) const {
  return i >= 0 && i < display_names_.GetSize() ? display_names_[i] : CString();
}

void CRealTimeDSPPresets::SetDisplayName(int i, const CString& name) {
  if (i < 0 || i >= kRealTimePresets) return;
  // The first name set grows the list to its full size at once, so names may be set in any order.
  if (i >= display_names_.GetSize()) display_names_.SetSize(kRealTimePresets);
  display_names_.SetAt(i, name);
}

CString CRealTimeDSPPresets::GetFileName(int i) const {
  return i >= 0 && i < file_names_.GetSize() ? file_names_[i] : CString();
}

void CRealTimeDSPPresets::SetFileName(int i, const CString& name) {
  if (i < 0 || i >= kRealTimePresets) return;
  if (i >= file_names_.GetSize()) file_names_.SetSize(kRealTimePresets);
  file_names_.SetAt(i, name);
}

uint32_t CRealTimeDSPPresets::GetMemory(int i) const {
  return i >= 0 && i < memory_.GetSize() ? memory_[i] : 0;
}

// Out-of-range indices are clamped: with 12 presets, 15 selects 11 and -1 selects 0. With no
// presets, current_ becomes null, which ResetCurrent checks for.
void CRealTimeDSPPresets::Select(int index) {
  if (preset_count_ <= 0 || masters_.IsEmpty()) {
    current_ = nullptr;
    current_index_ = 0;
    return;
  }
  const int last = std::min(preset_count_, masters_.GetSize()) - 1;
  current_index_ = index < 0 ? 0 : std::min(index, last);
  current_ = GetPreset(current_index_);
  current_->Apply();
  if (g_host.MixerSetPreset) g_host.MixerSetPreset(current_index_);
}

void CRealTimeDSPPresets::ResetCurrent() {
  if (!current_) return;
  current_->Reset();
  current_->Apply();
  // Stored after Apply has sent the reset gain of 1.0, so the mixer receives 0.7 when the preset
  // is next applied.
  current_->SetParameterValue(0, kDefaultFXSendGain);
  SetDisplayName(current_index_, LoadResCString(kDisabledName));
}

// The presets go before the pool they point to is freed, and the pool is reserved again so the
// object can be refilled. current_index_ is kept on purpose: BuildDefaults selects it again
// afterwards.
void CRealTimeDSPPresets::RemoveAll() {
  for (int i = 0; i < masters_.GetSize(); ++i) {
    if (g_host.MixerInitPreset) g_host.MixerInitPreset(i);
  }
  masters_.DeleteAll();
  current_ = nullptr;
  preset_count_ = 0;
  memory_.RemoveAll();
  total_memory_ = 0;
  display_names_.RemoveAll();
  file_names_.RemoveAll();
  locked_words_.SetSize(0);
  pool_.FreeMemoryPool();
  pool_.ReserveMemoryPool(kRealTimePresetsPoolBytes);
}

// Each preset has to be selected before it is primed, which overwrites current_index_; the index
// is therefore saved first and selected again at the end. Entries of memory_ run parallel to the
// presets.
void CRealTimeDSPPresets::MeasureMemory() {
  const int previous = current_index_;
  memory_.RemoveAll();
  total_memory_ = 0;
  for (int i = 0; i < masters_.GetSize(); ++i) {
    Select(i);
    const uint32_t bytes = GetPreset(i)->Prime(i);
    memory_.Add(bytes);
    total_memory_ += bytes;
  }
  Select(previous);
}

// Overwrites the display names as well as the file names and empty flags, so a caller that wants
// to keep its names must copy them first.
void CRealTimeDSPPresets::ReadSlotFiles() {
  folder_ = ReadAppRegistryString("VELT Prompt", "Directory", folder_);
  display_names_.SetSize(kRealTimePresets);
  file_names_.SetSize(kRealTimePresets);
  // Registry slots count from 1 and the arrays from 0: "Slot #3" defaults to "Preset3.rfx" and
  // fills entry 2 with the title "Preset3".
  for (int i = 1; i <= kRealTimePresets; ++i) {
    CString value;
    value.Format("Slot #%i", i);
    CString fallback;
    fallback.Format("Preset%i.rfx", i);
    const CString file = ReadAppRegistryString("Effects", value, fallback);
    CString title = file;
    const int slash = std::max(title.ReverseFind('\\'), title.ReverseFind('/'));
    if (slash >= 0) title = title.Mid(slash + 1);
    const int dot = title.ReverseFind('.');
    if (dot >= 0) title = title.Left(dot);
    display_names_.SetAt(i - 1, title);
    // Joined without a separator, so folder_ has to end with one.
    file_names_.SetAt(i - 1, folder_ + file);
    empty_[i - 1] = file.Find("Empty") >= 0 ? 1 : 0;
  }
}

void CRealTimeDSPPresets::BuildDefaults() {
  RemoveAll();
  ReadSlotFiles();
  const CString disabled = LoadResCString(kDisabledName);
  for (int i = 0; i < kRealTimePresets; ++i) {
    auto master = std::make_unique<CRealTimeDSPMaster>();
    master->SetPool(&pool_);
    masters_.Add(master.release());
    // Replaces the title ReadSlotFiles has just set; the file name and empty flag from the
    // registry stay.
    display_names_.SetAt(i, disabled);
  }
  preset_count_ = kRealTimePresets;
  Select(current_index_);
  MeasureMemory();
}

// Unlike RemoveAll, this makes no host calls and leaves the pool alone, so it also suits an object
// whose presets have just been moved away.
void CRealTimeDSPPresets::ClearFields() {
  cleared_a_ = cleared_b_ = 0;
  std::fill(std::begin(cleared_c_), std::end(cleared_c_), 0);
  count_word_ = 10;
  current_index_ = 0;
  current_ = nullptr;
  preset_count_ = 0;
  masters_.DeleteAll();
  memory_.RemoveAll();
  display_names_.RemoveAll();
  file_names_.RemoveAll();
}

// Can throw part-way and leave the fields half filled; Serialize catches that and has FinishLoad
// rebuild the defaults. The stored index is taken unchecked here and put right in FinishLoad.
void CRealTimeDSPPresets::ReadBlock(CArchive& ar) {
  ClearFields();
  uint16_t version = 0;
  int32_t current = 0;
  ar >> version >> current;
  masters_.SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(CRealTimeDSPMaster));
  // More than the twelve slots the host has cannot be selected or primed: the rest are dropped.
  while (masters_.GetSize() > kRealTimePresets) {
    // Removing an entry does not free the preset behind it, so it is deleted first.
    delete masters_.GetAt(masters_.GetUpperBound());
    masters_.RemoveAt(masters_.GetUpperBound());
  }
  for (int i = 0; i < masters_.GetSize(); ++i) GetPreset(i)->SetPool(&pool_);
  preset_count_ = masters_.GetSize();
  current_index_ = current;
  locked_words_.Serialize(ar);
  if (version >= 2) {
    display_names_.Serialize(ar);
    if (display_names_.GetSize() > kRealTimePresets)
      display_names_.RemoveAt(kRealTimePresets, display_names_.GetSize() - kRealTimePresets);
  }
}

void CRealTimeDSPPresets::FinishLoad(bool ok) {
  if (!ok) {
    RemoveAll();
    BuildDefaults();
    return;
  }
  // The loaded presets keep their names; the slot files and empty flags are the registry's.
  CStringArray names;
  names.Copy(display_names_);
  ReadSlotFiles();
  // A version-1 block has no names of its own: the registry's stand.
  for (int i = 0; i < kRealTimePresets && i < names.GetSize(); ++i) display_names_.SetAt(i, names[i]);
  // Checked before MeasureMemory, which returns to this index when it is done.
  if (current_index_ < 0 || current_index_ >= preset_count_) current_index_ = 0;
  MeasureMemory();
  for (int i = 0; i < preset_count_; ++i) {
    if (!empty_[i]) continue;
    // ResetCurrent works on the selected preset only, so each one whose slot file is marked empty
    // is selected first.
    Select(i);
    ResetCurrent();
  }
  Select(0);
}

// Moves the presets instead of copying them. The other list is emptied without deleting, so each
// preset keeps one owner, and the pool pointers are set to this object's pool. Afterwards current_
// is null and the memory figures are empty until the caller selects and measures.
void CRealTimeDSPPresets::TakeFrom(CRealTimeDSPPresets& other) {
  // Without this, RemoveAll would delete the very presets that are to be taken.
  if (&other == this) return;
  RemoveAll();
  masters_.Copy(other.masters_);
  other.masters_.RemoveAll();
  for (int i = 0; i < masters_.GetSize(); ++i) GetPreset(i)->SetPool(&pool_);
  preset_count_ = other.preset_count_;
  current_index_ = other.current_index_;
  display_names_.Copy(other.display_names_);
  file_names_.Copy(other.file_names_);
  std::copy(std::begin(other.empty_), std::end(other.empty_), empty_);
  other.ClearFields();
}

// An archive error while loading does not reach the caller: the defaults take the place of the
// block. File names and memory figures are not stored, since loading gets them from the registry
// and by measuring.
void CRealTimeDSPPresets::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << kVersion << current_index_;
    masters_.SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(CRealTimeDSPMaster));
    locked_words_.Serialize(ar);
    display_names_.Serialize(ar);
    return;
  }
  RemoveAll();
  bool ok = true;
  try {
    ReadBlock(ar);
  } catch (CArchiveException&) {
    ok = false;
  }
  FinishLoad(ok);
}
