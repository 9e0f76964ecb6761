// The export engine: the current mix's recorded performance rendered offline through the voice mixer,
// block by block with the song's play step once per 64-frame block, and handed to an encoder.
// CMixExport is the format-independent part (mixer set-up, render loop, progress, restoring the
// playback set-up, messages); COpusExport feeds the build engine of platform/encoder, which writes an
// Ogg Opus file. One exporter per export, made on the stack by the export dialog, on the main thread;
// Export returns when the file is written.
#pragma once

#include <cstdint>

#include "platform/encoder/encoder.h"
#include "platform/framework/cstring.h"
#include "platform/framework/object.h"
#include "platform/win/messages.h"

class CSong;

// String ids of the export engine.
inline constexpr UINT IDS_EXPORT_CANNOT_EXPORT_TO = 641;  // "Cannot Export to '%s'.\n\n%s"
inline constexpr UINT IDS_EXPORT_FILE_LOCKED = 642;
inline constexpr UINT IDS_EXPORT_FILE_NO_ACCESS = 643;
inline constexpr UINT IDS_EXPORT_PROGRESS = 644;  // "Exporting..."
inline constexpr UINT IDS_EXPORT_PROGRESS_OPUS = 461;
inline constexpr UINT IDS_EXPORT_ENCODER_FAILED = 2095;
inline constexpr UINT IDS_EXPORT_MIXER_FAILED = 2096;
inline constexpr UINT IDS_EXPORT_FAILED = 2097;

inline constexpr double kExportBlockDuration = 1.4512471655328798;  // ms: 64 frames at 44100 Hz
inline constexpr int32_t kExportBlockBytes = 256;                   // 64 frames of 16-bit stereo
inline constexpr int32_t kExportProgressInterval = 350;             // ticks per progress dot
inline constexpr int32_t kExportRate = 44100;
// The longest a mix may ring on after its end before the export stops it: a voice that never dies
// must not grow the file without bound.
inline constexpr double kExportTailLimitMs = 10000.0;

// The texts and the listener connection the dialog gathered.
struct ExportClipInfo {
  CString title;
  CString author;
  CString copyright;
  int32_t targetIndex = 0;
};

class CMixExport : public CObject {
 public:
  CMixExport();
  ~CMixExport() override;
  CMixExport(const CMixExport&) = delete;
  CMixExport& operator=(const CMixExport&) = delete;

  void Serialize(CArchive&) override {}
  virtual int Open() { return 1; }
  virtual int Run() = 0;

  // The whole export; 1 when the file was written.
  int Export(CSong* song, const char* filePath);
  void SetClipInfo(const ExportClipInfo& clip);
  // Frees the old buffer and takes a zero-filled one of `size` bytes; 1 on success.
  int AllocateBuffer(uint32_t size);
  void FreeBuffer();
  int PrepareMixer();
  void RenderBuffer();
  void RestoreMixer();

  // ---- read by tests and the encoder side ----
  uint32_t GetBlockCount() const { return m_BlockCount; }
  int32_t GetBlockTime() const { return m_BlockTime; }
  double GetPosition() const { return m_Position; }
  int32_t GetCurrentTick() const { return m_CurrentTick; }
  BOOL IsDone() const { return m_Done; }
  const uint8_t* GetBuffer() const { return m_Buffer; }
  uint32_t GetBufferSize() const { return m_BufferSize; }
  const CString& GetExporterName() const { return m_ExporterName; }
  UINT GetProgressTextId() const { return m_ProgressTextId; }
  int32_t GetTargetIndex() const { return m_TargetIndex; }
  const CString& GetTitle() const { return m_Title; }
  const CString& GetAuthor() const { return m_Author; }
  const CString& GetCopyright() const { return m_Copyright; }
  const CString& GetFilePath() const { return m_FilePath; }

 protected:
  // Probes the target for writing; false after the message 641 was shown.
  bool ProbeTarget();
  // Shows string `id` with the exporter name formatted into it.
  void ShowFailure(UINT id) const;

  // Fields in order.
  UINT m_ProgressTextId = IDS_EXPORT_PROGRESS;
  int32_t m_ProgressInterval = kExportProgressInterval;
  CString m_ExporterName;
  CSong* m_Song = nullptr;
  double m_BlockDuration = kExportBlockDuration;
  uint32_t m_BlockCount = 0;
  int32_t m_BlockTime = 0;  // start time in ms of the block rendered last
  double m_Position = 0.0;  // ticks, with fraction
  int32_t m_CurrentTick = 0;
  int32_t m_BlockSize = kExportBlockBytes;
  int32_t m_LastProgressTick = 0;
  BYTE m_Done = 0;
  HCURSOR m_SavedCursor = nullptr;
  CString m_Author;
  CString m_Title;
  CString m_Copyright;
  int32_t m_TargetIndex = 0;
  CString m_FilePath;
  uint8_t* m_Buffer = nullptr;
  uint32_t m_BufferSize = 0;
  // Where the end flag was first seen, for the tail limit; negative while the mix plays.
  double m_EndedAtMs = -1.0;
  // The block count before the buffer rendered last: the time stamp of its first block.
  uint32_t m_BufferFirstBlock = 0;
};

// Exports through the build engine as an Ogg Opus file.
class COpusExport : public CMixExport {
 public:
  COpusExport();
  ~COpusExport() override;
  int Open() override;
  int Run() override;

  // Tells the build engine where its component folders are: "DT_Plugins", "DT_Codecs", "DT_EncSDK"
  // and "DT_Common", each "=" the program folder + "\Drivers\Opus\", in a zero-filled 2048-byte block.
  static void SetEncoderDllPath();

 protected:
  IEncoderBuildEngine* m_Engine = nullptr;
  IEncoderInputPin* m_Pin = nullptr;
  IEncoderClipProperties* m_Clip = nullptr;
  IEncoderTargetSettings* m_Target = nullptr;
};

inline constexpr char kOpusExporterName[] = "Ogg Opus";
inline constexpr uint32_t kEncoderPathBlockSize = 2048;
