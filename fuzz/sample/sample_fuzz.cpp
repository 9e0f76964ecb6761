// Reads the input as a sample's stream record, plays and processes what loads and checks that it
// stores back to the same bytes; or reads it as a WAV file with the block reader and checks that the
// audio it names lies inside the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/mixer/mixer.h"
#include "audio/synth/synth.h"
#include "fuzz/fuzz_support.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "platform/widgets/answerer.h"
#include "services/pools.h"
#include "song/sample.h"

namespace {

using fuzz_support::Store;

CSample* Load(const uint8_t* data, size_t size) {
  CSample* s = new CSample;
  if (!s) return nullptr;
  try {
    CMemFile mem(CMemFile::View{}, data, size);
    CArchive ar(&mem, CArchive::load);
    s->Serialize(ar);
  } catch (CException&) {
    delete s;
    return nullptr;
  }
  return s;
}

void FuzzStream(const uint8_t* data, size_t size, CVGlobal* pools[2]) {
  CSample* s = Load(data, size);
  if (!s) return;
  const std::vector<uint8_t> stored = Store(*s);
  {
    CPoolGuard copyGuard(pools[1]);
    CSample* again = Load(stored.data(), stored.size());
    if (!again || Store(*again) != stored) std::abort();
  }

  static CSynth* synth = new CSynth;
  const uint8_t note = size > 20 ? data[20] : 60;
  s->SetPitchForNote(note, static_cast<int8_t>(note), synth->GetUpTable(), synth->GetDownTable());
  s->SetVolume(note);
  s->SetPan(note);
  s->SetTempoSync(size & 1);
  s->SetSyncLoop(1920);
  s->SetSyncTempo(120.0f);
  s->Play(note, static_cast<DWORD>(size * 97));
  std::vector<int16_t> block(128);
  for (int i = 0; i < 64; ++i) MixerSynthesizeBlock(block.data());
  s->Stop(note, 64);
  MixerKillSample(0, 0);
  s->SetTempo(120.0f, 480, 1);
  s->GetDurationSeconds();
  s->ScaleLevels(0.5);
  s->FadeTail(note);
  if (CSample* copy = s->Clone(nullptr, 0, 0)) Store(*copy);
}

void FuzzWav(const uint8_t* data, size_t size) {
  CMemFile mem(CMemFile::View{}, data, size);
  WavBlock wav;
  const uint32_t got = ReadWavBlock(mem, wav, static_cast<uint32_t>(size));
  if (got) {
    const uint32_t length = wav.block[CSample::kAudioLengthOffset] |
                            wav.block[CSample::kAudioLengthOffset + 1] << 8 |
                            wav.block[CSample::kAudioLengthOffset + 2] << 16 |
                            static_cast<uint32_t>(wav.block[CSample::kAudioLengthOffset + 3]) << 24;
    if (got != size + 256 || wav.dataOffset > wav.size || length > wav.size - wav.dataOffset) std::abort();
  }
  FreeWavBlock(wav);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A pool without room says so in a box; nobody is there to answer it.
  static plivex_widgets::Answerer* boxes = new plivex_widgets::Answerer;
  (void)boxes;
  static bool mixer = [] {
    MixerOpen(8, 44100);
    return true;
  }();
  (void)mixer;
  static CVGlobal* pools[2] = {nullptr, nullptr};
  for (CVGlobal*& p : pools) {
    if (!p) {
      p = new CVGlobal;
      p->ReserveMemoryPool(4 << 20);
    }
    p->ResetPool();
  }
  CPoolGuard guard(pools[0]);
  if (size < 1) return 0;
  if (data[0] == 0) {
    FuzzStream(data + 1, size - 1, pools);
  } else {
    FuzzWav(data + 1, size - 1);
  }
  return 0;
}
