/*
 * Renders a song's recorded performance offline and feeds the sound to an encoder build engine.
 * Export prepares the mixer, opens the encoder, probes the target and calls Run, then puts the
 * playback mixer back on success and failure alike. Run pulls the sound through RenderBuffer,
 * which moves the song and the mixer forward together, one block at a time, until it sets m_Done.
 * Song and mixer are the ones live play uses, which is why every PrepareMixer needs a
 * RestoreMixer.
 */
#include "app/export/mix_export.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/state/shell_state.h"
#include "audio/mixer/mixer.h"
#include "audio/synth/performance.h"
#include "platform/framework/file.h"
#include "platform/widgets/cdialog.h"
#include "platform/widgets/dialogs.h"
#include "platform/win/paths.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "services/progress.h"
#include "song/song.h"
#include "ui/screens/song_ui.h"

namespace {

constexpr WORD kModePlayBackOnly = 1;
constexpr uint32_t kMixerErrorLimit = 256;

// Clearing the pointer makes a second release harmless: Run and the destructor both release the
// same members.
template <typename T>
void ReleaseAndClear(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace

CMixExport::CMixExport() = default;

CMixExport::~CMixExport() { FreeBuffer(); }

// Must be called before Export, because Open copies these values into the encoder's settings.
void CMixExport::SetClipInfo(const ExportClipInfo& clip) {
  m_Title = clip.title;
  m_Author = clip.author;
  m_Copyright = clip.copyright;
  m_TargetIndex = clip.targetIndex;
}

// The old buffer goes first, so after a failure there is no buffer and the size is 0. A size of 0
// is refused.
int CMixExport::AllocateBuffer(uint32_t size) {
  FreeBuffer();
  if (!size) return 0;
  m_Buffer = static_cast<uint8_t*>(std::calloc(size, 1));
  if (!m_Buffer) return 0;
  m_BufferSize = size;
  return 1;
}

void CMixExport::FreeBuffer() {
  std::free(m_Buffer);
  m_Buffer = nullptr;
  m_BufferSize = 0;
}

void CMixExport::ShowFailure(UINT id) const {
  AfxMessageBox(FormatStringId(id, {m_ExporterName.c_str()}).c_str(), MB_ICONEXCLAMATION);
}

// The order counts: the path is stored before Open, which passes it to the encoder, and the mixer
// is restored before a failure message, so live play is set up again while the box is open.
int CMixExport::Export(CSong* song, const char* filePath) {
  m_Song = song;
  m_LastProgressTick = 0;
  if (!PrepareMixer()) {
    RestoreMixer();
    ShowFailure(IDS_EXPORT_MIXER_FAILED);
    return 0;
  }
  m_FilePath = filePath ? filePath : "";
  if (!Open()) {
    RestoreMixer();
    ShowFailure(IDS_EXPORT_ENCODER_FAILED);
    return 0;
  }
  if (!ProbeTarget()) {
    RestoreMixer();
    ShowFailure(IDS_EXPORT_FAILED);
    return 0;
  }
  const int result = Run();
  RestoreMixer();
  if (result == 1) {
    MessageBeep(MB_ICONASTERISK);
  } else {
    ShowFailure(IDS_EXPORT_FAILED);
  }
  return result == 1 ? 1 : 0;
}

// A path that cannot be converted is thrown as a file exception so that it ends in the same
// message as a file that cannot be opened. For causes other than access, sharing or locking the
// reason stays blank.
bool CMixExport::ProbeTarget() {
  std::string host;
  bool existed = false;
  try {
    if (!WindowsPathToLinux(m_FilePath.view(), host, &existed)) ThrowFileException(CFileException::badPath);
    if (existed) {
      // An older file stays as it is until the new one is complete: its access and locks are tested
      // without truncating it.
      CFile probe(host.c_str(), CFile::modeWrite | CFile::modeNoTruncate);
      probe.Close();
    } else {
      // A missing file is created to test the folder and removed again, so a later failure leaves
      // no empty file from this probe.
      CFile probe(host.c_str(), CFile::modeCreate | CFile::modeWrite);
      probe.Close();
      CFile::Remove(host.c_str());
    }
    return true;
  } catch (CFileException& e) {
    std::string reason;
    if (e.m_cause == CFileException::accessDenied)
      reason = LoadStringText(IDS_EXPORT_FILE_NO_ACCESS);
    else if (e.m_cause == CFileException::sharingViolation || e.m_cause == CFileException::lockViolation)
      reason = LoadStringText(IDS_EXPORT_FILE_LOCKED);
    const std::string text = FormatStringId(IDS_EXPORT_CANNOT_EXPORT_TO, {m_FilePath.c_str(), reason});
    MessageBoxA(Shell().mainWindowHandle, text.c_str(), GetProductTitle(), MB_ICONWARNING);
    return false;
  }
}

int CMixExport::PrepareMixer() {
  // Saved ahead of the first early return, because RestoreMixer sets this cursor back even when
  // the preparation failed.
  m_SavedCursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  if (Shell().songUI) Shell().songUI->Redraw();
  if (!m_Song) return 0;
  m_Song->SetRenderFlag(1);

  m_BlockSize = kExportBlockBytes;
  MixerClose();
  MixerOpen(Engine().voices, kExportRate);
  // The unsigned cast makes negative codes fail as well: -1 becomes 4294967295, far above the
  // limit.
  if (static_cast<uint32_t>(MixerError()) >= kMixerErrorLimit) return 0;
  // The kernels the live play uses, so that the file sounds sample for sample like the play.
  if (Engine().useMMX)
    MixerEnableMMX();
  else
    MixerDisableMMX();

  // Set before the start as well: a start in record mode would wipe the performance to be exported.
  m_Song->SetModeWord(kModePlayBackOnly);
  m_Song->Start(kCodeNothing, 0, -1, 0);
  if (!m_Song->IsPlaying()) return 0;
  m_Song->SetModeWord(kModePlayBackOnly);

  ProgressBegin(LoadStringText(m_ProgressTextId).c_str());
  if (Shell().songUI) Shell().songUI->SetScreenType(0);

  m_Position = 0.0;
  m_CurrentTick = 0;
  m_BlockCount = 0;
  m_BlockTime = 0;
  m_BufferFirstBlock = 0;
  m_Done = 0;
  // Negative means the end has not been seen yet; RenderBuffer fills in the time once.
  m_EndedAtMs = -1.0;
  return 1;
}

void CMixExport::RenderBuffer() {
  if (!m_Buffer) return;
  std::memset(m_Buffer, 0, m_BufferSize);
  m_BufferFirstBlock = m_BlockCount;
  const float ticksPerMs = m_Song->GetTicksPerMs();
  // Only whole blocks are rendered: a buffer of 1024 bytes takes four of 256.
  for (uint32_t at = 0; at + static_cast<uint32_t>(m_BlockSize) <= m_BufferSize;
       at += static_cast<uint32_t>(m_BlockSize)) {
    // After the end the song is no longer stepped, but the mixer still synthesizes, so that
    // sounding voices can ring out into the file.
    if (!m_Song->IsEnded()) m_Song->PlayStepAt(static_cast<DWORD>(m_CurrentTick));
    // The fraction is kept between blocks, since cutting it off each time would slow the song
    // down. At 0.5 ticks per ms a block adds about 0.726, and the ticks played run 0, 0, 1, 2, 2.
    m_Position += static_cast<double>(ticksPerMs) * m_BlockDuration;
    m_CurrentTick = static_cast<int32_t>(m_Position);
    MixerSynthesizeBlock(reinterpret_cast<int16_t*>(m_Buffer + at));
    // Taken before the count goes up, so it is the block's start. Multiplying the count avoids
    // summing rounding errors: the fifth block starts at 4 * 1.4512, stored as 5 ms.
    m_BlockTime = static_cast<int32_t>(m_BlockCount * m_BlockDuration);
    ++m_BlockCount;
  }
  if (m_CurrentTick - m_LastProgressTick >= m_ProgressInterval) {
    ProgressStep();
    // Advances by the interval rather than to the current tick, so a remainder is not lost. At
    // tick 720 one step is made and the mark moves to 350; the next buffer then makes the second.
    m_LastProgressTick += m_ProgressInterval;
  }
  if (m_Song->IsEnded()) {
    const double now = m_BlockCount * m_BlockDuration;
    if (m_EndedAtMs < 0.0) m_EndedAtMs = now;
    // Checked once per buffer. If the end is first seen at 60000 ms and a voice keeps sounding,
    // the render stops with the first buffer that reaches 70000 ms.
    if (MixerActiveVoices() == 0 || now - m_EndedAtMs >= kExportTailLimitMs) m_Done = 1;
  }
}

// Also runs after a PrepareMixer that gave up early, hence the tests for a missing song. The song
// is ended while the export mixer is still open; only then is the mixer reopened at the playback
// rate.
void CMixExport::RestoreMixer() {
  if (Shell().songUI) Shell().songUI->SetScreenType(0);
  // A render stopped half-way (or never begun) leaves the song playing: it ends where it stands,
  // which stops its slots without waiting for an output; what that last step sounds goes with the
  // mixer below.
  if (m_Song && m_Song->IsPlaying()) {
    m_Song->EndAt(static_cast<DWORD>(m_CurrentTick));
    m_Song->PlayStepAt(static_cast<DWORD>(m_CurrentTick));
  }
  MixerClose();
  MixerOpen(Engine().voices, Engine().MixerRate());
  (void)MixerError();
  if (Engine().useMMX)
    MixerEnableMMX();
  else
    MixerDisableMMX();
  RedrawStudio();
  if (m_Song) m_Song->SetRenderFlag(0);
  SetCursor(m_SavedCursor);
}

// ---- COpusExport ----

COpusExport::COpusExport() {
  m_ProgressTextId = IDS_EXPORT_PROGRESS_OPUS;
  m_TargetIndex = 0;
  m_ExporterName = kOpusExporterName;
  SetEncoderDllPath();
}

// Releases what is left when Open or the probe failed and Run was never reached.
COpusExport::~COpusExport() {
  ReleaseAndClear(m_Engine);
  ReleaseAndClear(m_Pin);
  ReleaseAndClear(m_Clip);
  ReleaseAndClear(m_Target);
}

void COpusExport::SetEncoderDllPath() {
  const std::string folder = std::string(GetAppDirectory().c_str()) + "\\Drivers\\Opus\\";
  char block[kEncoderPathBlockSize] = {};
  size_t at = 0;
  for (const char* name : {"DT_Plugins", "DT_Codecs", "DT_EncSDK", "DT_Common"}) {
    const std::string entry = std::string(name) + "=" + folder;
    // Entries lie one after another, each with its own terminator, and the comparison leaves one
    // spare byte for the zero that ends the list. With a folder of 40 characters the first entry
    // takes 52 bytes. An entry that does not fit ends the list there.
    if (at + entry.size() + 1 >= sizeof block) break;  // the list keeps its closing zero
    std::memcpy(block + at, entry.c_str(), entry.size() + 1);
    at += entry.size() + 1;
  }
  SetDLLAccessPath(block, sizeof block);
}

// On failure the references obtained so far stay in the members, and the destructor releases them.
int COpusExport::Open() {
  if (HX_FAILED(RMACreateRMBuildEngine(&m_Engine)) || !m_Engine) return 0;

  // The audio input pin.
  IEncoderPinEnumerator* pins = nullptr;
  if (HX_FAILED(m_Engine->GetPinEnumerator(&pins)) || !pins) return 0;
  IEncoderInputPin* pin = nullptr;
  HX_RESULT r = pins->First(&pin);
  while (r == HXR_OK && pin) {
    char mime[kMimeTypeBufferSize] = {};
    const HX_RESULT got = pin->GetOutputMimeType(mime, sizeof mime);
    if (HX_FAILED(got)) {
      pin->Release();
      r = got;
      break;
    }
    // Keeps the first audio pin only. It needs its own reference, because the one from the
    // enumerator is released just below.
    if (!m_Pin && std::strcmp(mime, kAudioPinMimeType) == 0) {
      pin->AddRef();
      m_Pin = pin;
    }
    pin->Release();
    pin = nullptr;
    r = pins->Next(&pin);
  }
  pins->Release();
  // The enumeration may end with a code other than HXR_OK that is not a failure; only real
  // failures or a missing audio pin stop here.
  if (HX_FAILED(r) || !m_Pin) return 0;

  m_Engine->SetPinEnabled(kAudioPinMimeType, 1);
  m_Engine->SetPinEnabled(kVideoPinMimeType, 0);
  m_Engine->SetPinEnabled(kEventPinMimeType, 0);
  m_Engine->SetPinEnabled(kImageMapPinMimeType, 0);
  m_Engine->SetRealTimeEncoding(0);
  m_Engine->SetDoMultiRateEncoding(0);

  if (HX_SUCCEEDED(m_Engine->GetClipProperties(&m_Clip)) && m_Clip) {
    m_Clip->SetTitle(m_Title.c_str());
    m_Clip->SetAuthor(m_Author.c_str());
    m_Clip->SetCopyright(m_Copyright.c_str());
    m_Clip->SetPerfectPlay(1);
    m_Clip->SetMobilePlay(1);
    m_Clip->SetSelectiveRecord(0);
    m_Clip->SetDoOutputServer(0);
    m_Clip->SetDoOutputFile(1);
    m_Clip->SetOutputFilename(m_FilePath.c_str());
  }

  if (HX_FAILED(m_Engine->GetTargetSettings(&m_Target)) || !m_Target) return 0;
  const HX_RESULT content = m_Target->SetAudioContent(kAudioContentStereoMusic);
  // Emptied first so that the chosen audience is the only one. An index out of range, such as -1
  // for no selection, falls back to 0.
  m_Target->RemoveAllTargetAudiences();
  m_Target->AddTargetAudience(m_TargetIndex >= 0 && m_TargetIndex < kTargetAudienceCount ? m_TargetIndex : 0);
  return HX_SUCCEEDED(content) ? 1 : 0;
}

// One result code runs through the whole function: a step is taken only while it is good, and
// every failure after the first check falls through to the releases at the end. A call that
// succeeds but hands back no object is turned into a failure.
int COpusExport::Run() {
  if (!m_Engine || !m_Pin) return 0;
  IEncoderObjectFactory* factory = nullptr;
  IEncoderMediaSample* sample = nullptr;
  HX_RESULT r = m_Engine->GetObjectFactory(&factory);
  if (HX_SUCCEEDED(r) && !factory) r = HXR_FAIL;

  if (HX_SUCCEEDED(r)) {
    IEncoderBuffer* generatedBy = nullptr;
    r = factory->CreateBuffer(&generatedBy);
    if (HX_SUCCEEDED(r) && generatedBy) {
      const char* title = Shell().productTitle;
      r = generatedBy->Set(reinterpret_cast<const uint8_t*>(title),
                           static_cast<uint32_t>(std::strlen(title) + 1));
      if (HX_SUCCEEDED(r)) r = m_Engine->SetProperty(kGeneratedByProperty, generatedBy);
      generatedBy->Release();
    } else if (HX_SUCCEEDED(r)) {
      r = HXR_FAIL;
    }
  }
  if (HX_SUCCEEDED(r)) {
    IEncoderAudioPinFormat* format = nullptr;
    r = m_Pin->GetPinFormat(&format);
    if (HX_SUCCEEDED(r) && format) {
      // Has to match what RenderBuffer produces: 64 frames of two 16-bit channels make the 256
      // bytes of a block. It is set before PrepareToEncode.
      r = format->SetNumChannels(2);
      if (HX_SUCCEEDED(r)) r = format->SetSampleRate(kExportRate);
      if (HX_SUCCEEDED(r)) r = format->SetSampleSize(16);
      format->Release();
    } else if (HX_SUCCEEDED(r)) {
      r = HXR_FAIL;
    }
  }
  if (HX_SUCCEEDED(r)) r = m_Engine->PrepareToEncode();
  if (HX_SUCCEEDED(r)) {
    r = factory->CreateMediaSample(&sample);
    if (HX_SUCCEEDED(r) && !sample) r = HXR_FAIL;
  }
  if (HX_SUCCEEDED(r)) {
    uint32_t suggested = 0;
    r = m_Pin->GetSuggestedInputSize(&suggested);
    if (HX_SUCCEEDED(r)) {
      // Rounds up to whole blocks, so that RenderBuffer fills the buffer completely: a suggestion
      // of 1000 bytes gives 4 blocks, 1024 bytes. The 64-bit sum cannot wrap before the range
      // check.
      const uint64_t blocks = (uint64_t{suggested} + kExportBlockBytes - 1) / kExportBlockBytes;
      const uint64_t bytes = blocks * kExportBlockBytes;
      if (!suggested || bytes > UINT32_MAX || !AllocateBuffer(static_cast<uint32_t>(bytes))) r = HXR_FAIL;
    }
  }
  while (HX_SUCCEEDED(r)) {
    // Tested before rendering, so the buffer in which m_Done was set is still encoded, marked as
    // end of stream, and the encoder is finished on the following pass.
    if (m_Done) {
      r = m_Engine->DoneEncoding();
      break;
    }
    RenderBuffer();
    // Stamped with the start of the buffer's first block.
    const uint32_t time = static_cast<uint32_t>(m_BufferFirstBlock * m_BlockDuration);
    r = sample->SetBuffer(m_Buffer, m_BufferSize, time, m_Done ? kSampleFlagEndOfStream : 0);
    if (HX_SUCCEEDED(r)) r = m_Pin->Encode(sample);
  }

  // Reached on success and failure; a pointer that was never obtained is still null and is
  // skipped.
  ReleaseAndClear(m_Pin);
  ReleaseAndClear(factory);
  ReleaseAndClear(sample);
  // The engine goes now rather than with the exporter: a file it did not finish is removed before
  // the failure is reported.
  ReleaseAndClear(m_Clip);
  ReleaseAndClear(m_Target);
  ReleaseAndClear(m_Engine);
  return HX_SUCCEEDED(r) ? 1 : 0;
}
