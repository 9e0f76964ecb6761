// Track information: the descriptive texts that content track files carry in a trailer at their end
// (title, author, copyright contacts, usage, web link, logo), read for the Load Track dialog while the
// user browses. WAV files and folders get a picture of their kind instead.
//
// The trailer follows the last 0 byte of the file: that 0, a length byte n (255: a 16-bit length
// follows), then n bytes of enciphered text, at most 5120 of them taken. The deciphered text is a list
// of items "K=value" separated by "~". The system never writes a trailer; EncipherTrackInfoText gives
// the form for those who do.
//
// ReadFromFile runs on the dialog's worker thread: it touches only its own record, the file and the
// picture source, and gives up at once when the cancel flag is set.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/framework/cstring.h"
#include "platform/framework/object.h"
#include "platform/win/win_types.h"

struct HBITMAP__;
using HBITMAP = HBITMAP__*;

// Where the pictures of track information come from: files, and the program's own bitmaps by number.
// The studio installs one at start-up; without it there are no pictures (files count as unreadable).
// Its functions may be called from the worker thread.
class TrackPictureSource {
 public:
  virtual ~TrackPictureSource() = default;
  // A bitmap from the picture file at the Windows path; null when it cannot be read.
  virtual HBITMAP LoadPictureFile(const CString& path) = 0;
  // One of the program's bitmaps (kPlainTrackPicture and the others below); null when it has none.
  virtual HBITMAP LoadPictureResource(int id) = 0;
  virtual void DeletePicture(HBITMAP picture) = 0;
};
void SetTrackPictureSource(TrackPictureSource* source);
TrackPictureSource* GetTrackPictureSource();

// The trailer's cipher. Text bytes are never 0 and stay so, so the trailer's start is found again.
CString EncipherTrackInfoText(const CString& text);
CString DecipherTrackInfoText(const CString& bytes);

class CTrackInfo : public CObject {
 public:
  // Pictures of the program, by bitmap number.
  static constexpr int kPlainTrackPicture = 721;
  static constexpr int kPictureNotLoaded = 722;
  static constexpr int kInfoWithoutPicture = 723;
  static constexpr int kWavFilePicture = 731;
  static constexpr int kFolderPicture = 732;

  static constexpr int kMaxTrailerBytes = 5120;
  // ReadTrailer results.
  static constexpr int kTrailerRead = 0;
  static constexpr int kNotOpened = -2;
  static constexpr int kNoTrailerVersion = -3;
  static constexpr int kCancelled = -7;
  static constexpr uint16_t kFirstTrailerVersion = 8;

  // Usage of the track's material.
  static constexpr int32_t kUsageUnknown = -1;
  static constexpr int32_t kUsagePersonal = 0;
  static constexpr int32_t kUsageLimited = 1;
  static constexpr int32_t kUsageProduction = 2;

  // Item G with this value: the track has no picture of its own, by intent.
  static constexpr char kNoPictureMarker[] = "*";
  // Item V with this value: the record is of the information format and counts.
  static constexpr char kFormatMarker[] = "PlivexInfo1";

  explicit CTrackInfo(const CString& filePath);
  ~CTrackInfo() override;
  CTrackInfo(const CTrackInfo&) = delete;
  CTrackInfo& operator=(const CTrackInfo&) = delete;

  void Serialize(CArchive&) override {}

  // A ".trk" file: its trailer read and parsed (0 when cancelled); a WAV file or folder: the picture
  // of its kind; anything else 0. 1 when the record was filled.
  int ReadFromFile(const std::atomic<bool>* cancel);
  BOOL IsWaveFile() const;
  BOOL IsFolder() const;
  // The texts and the path compared byte for byte.
  BOOL IsEqual(const CTrackInfo& other) const;
  // The trailer deciphered into trailerText: 0, kNotOpened, kNoTrailerVersion (the text then empty),
  // or kCancelled (the record then as it was).
  int ReadTrailer(const std::atomic<bool>* cancel);
  // The items of the trailer text into the record, and its picture; the result is holdsInfo.
  BOOL ParseInfo();

  // Replaces the picture with one of the program's bitmaps.
  void SetResourcePicture(int id);

  int32_t holdsInfo = 0;
  CString itemC;
  CString author;             // A
  CString title;              // T
  CString publishingContact;  // P
  CString recordingContact;   // R
  CString itemQ;
  CString itemU;
  CString webLink;            // Z; only http:// and https:// links are taken
  CString pictureMarker;      // G: "\x01" when the track has no picture by intent
  CString pictureFile;        // G: a bare file name, looked for in the drivers folder, then beside the track
  HBITMAP picture = nullptr;  // owned
  int pictureResource = 0;    // the program's bitmap that the picture is, 0 for a picture file or none
  int32_t usage = kUsageUnknown;
  CString path;
  CString trailerText;
  uint16_t fileVersion = 0;

 private:
  void DeletePicture();
};
