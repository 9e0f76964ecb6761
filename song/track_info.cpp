/*
 * Fills a record for one path and settles on a picture for it. A track goes through ReadTrailer,
 * which finds and deciphers the trailer into trailerText, and then ParseInfo, which splits that
 * text into fields and chooses the picture; the order matters because ParseInfo reads only what
 * ReadTrailer left. Folders and WAV files skip both steps. Bitmaps are made and freed through one
 * shared source pointer, which must therefore still be installed when a record holding a picture
 * is destroyed.
 */
#include "song/track_info.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "platform/win/files.h"
#include "services/files_paths.h"

namespace {

// Atomic because the worker thread reads it. Users load it once into a local, so the null test and
// the call see the same source.
std::atomic<TrackPictureSource*> g_picture_source{nullptr};

// The cipher's key stream: the studio's generator from a fixed seed, one byte per text byte.
class KeyStream {
 public:
  int Next() {
    // The unsigned product wraps at 32 bits, and the sequence depends on that. The state moves on
    // before a byte is taken, so the seed itself is never used as a key.
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0xFF);
  }

 private:
  uint32_t state_ = 0x504C5853u;
};

// A null flag means that the read cannot be cancelled.
bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_acquire); }

bool StartsWithNoCase(const CString& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (static_cast<size_t>(text.GetLength()) < n) return false;
  for (size_t i = 0; i < n; ++i) {
    // The casts matter: tolower is undefined for a negative char, which bytes above 127 would be
    // where char is signed.
    if (std::tolower(static_cast<unsigned char>(text[static_cast<int>(i)])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// The two-character sequences "\n" and "\t" as a line break and a tab.
CString TurnEscapes(const CString& value) {
  std::string out;
  const std::string_view in = value.view();
  for (size_t i = 0; i < in.size(); ++i) {
    // A backslash at the end or before another character is kept as it stands. There is no escape
    // for the backslash itself: two of them and an "n" give one backslash and a line break.
    if (in[i] == '\\' && i + 1 < in.size() && (in[i + 1] == 'n' || in[i + 1] == 't')) {
      out += in[i + 1] == 'n' ? '\n' : '\t';
      ++i;
    } else {
      out += in[i];
    }
  }
  return CString(out.c_str(), static_cast<int>(out.size()));
}

// A picture is named by a file name alone: a path, a drive or a climb out of the folder would let any
// track file open any file.
bool IsBareFileName(const CString& name) {
  if (name.IsEmpty() || name == "." || name == "..") return false;
  for (int i = 0; i < name.GetLength(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // The test for control characters must come first: strchr also finds the terminating 0 of its
    // string.
    if (c < 32 || std::strchr("\\/:*?\"<>|", c)) return false;
  }
  return true;
}

// Where the trailer whose last 0 byte is at `zero` begins. A two-byte length may hold a 0 itself (a
// text of 255 bytes, of 256, of 512, ...), and the last 0 of the file then lies inside the length: the
// trailer is the one that ends at the end of the file, the 0 found when none does.
int64_t TrailerStart(FILE* file, int64_t zero, int64_t size) {
  // At most seven bytes: the 0 may be the fourth byte of a trailer head that began three earlier,
  // or the first of a head that runs three further.
  const int64_t from = std::max<int64_t>(0, zero - 3);
  const int64_t to = std::min<int64_t>(size, zero + 4);
  uint8_t bytes[8] = {};
  const auto n = static_cast<size_t>(to - from);
  if (std::fseek(file, static_cast<decltype(std::ftell(file))>(from), SEEK_SET) != 0 ||
      std::fread(bytes, 1, n, file) != n)
    return zero;
  // Positions outside the window give -1, so a head cut off by the end of the file cannot match.
  auto at = [&](int64_t pos) { return pos >= from && pos < to ? bytes[pos - from] : -1; };
  auto endsAtEnd = [&](int64_t start) {
    if (at(start) != 0 || at(start + 1) < 0) return false;
    if (at(start + 1) != 255) return start + 2 + at(start + 1) == size;
    if (at(start + 2) < 0 || at(start + 3) < 0) return false;
    return start + 4 + (at(start + 2) | (at(start + 3) << 8)) == size;
  };
  if (endsAtEnd(zero)) return zero;
  // The 0 is the low length byte in the first case and the high one in the second. A text of 256
  // bytes has the head 0, 255, 0, 1, so the trailer starts at zero - 2; one of 255 bytes has 0,
  // 255, 255, 0, so it starts at zero - 3.
  for (const int64_t start : {zero - 2, zero - 3}) {
    if (start >= 0 && endsAtEnd(start)) return start;
  }
  return zero;
}

HBITMAP LoadFile(const CString& path) {
  TrackPictureSource* source = g_picture_source.load();
  return source ? source->LoadPictureFile(path) : nullptr;
}

}  // namespace

void SetTrackPictureSource(TrackPictureSource* source) { g_picture_source.store(source); }

TrackPictureSource* GetTrackPictureSource() { return g_picture_source.load(); }

CString EncipherTrackInfoText(const CString& text) {
  KeyStream keys;
  std::string out;
  for (char ch : text.view()) {
    const int p = static_cast<unsigned char>(ch);
    const int k = keys.Next();
    // Rotates within 1..255, so no text byte becomes 0. With p = 200 and k = 100: (199 + 100) %
    // 255 + 1 = 45. A 0 is passed through but still uses up a key, which keeps both directions in
    // step.
    out += p == 0 ? '\0' : static_cast<char>((p - 1 + k) % 255 + 1);
  }
  return CString(out.c_str(), static_cast<int>(out.size()));
}

CString DecipherTrackInfoText(const CString& bytes) {
  KeyStream keys;
  std::string out;
  for (char ch : bytes.view()) {
    const int c = static_cast<unsigned char>(ch);
    const int k = keys.Next();
    // The remainder of a negative number is negative in C++, hence the second round: c = 45 and k
    // = 100 give -56, then 199, then 200.
    out += c == 0 ? '\0' : static_cast<char>(((c - 1 - k) % 255 + 255) % 255 + 1);
  }
  return CString(out.c_str(), static_cast<int>(out.size()));
}

CTrackInfo::CTrackInfo(const CString& filePath) : path(filePath) {}

CTrackInfo::~CTrackInfo() { DeletePicture(); }

void CTrackInfo::DeletePicture() {
  if (picture) {
    if (TrackPictureSource* source = g_picture_source.load()) source->DeletePicture(picture);
    picture = nullptr;
  }
  pictureResource = 0;
}

void CTrackInfo::SetResourcePicture(int id) {
  DeletePicture();
  TrackPictureSource* source = g_picture_source.load();
  picture = source ? source->LoadPictureResource(id) : nullptr;
  // The number is kept even when no bitmap came back.
  pictureResource = id;
}

BOOL CTrackInfo::IsWaveFile() const { return FileExists(path) && HasExtension(path, "wav") ? 1 : 0; }

BOOL CTrackInfo::IsFolder() const { return ::IsFolder(path) ? 1 : 0; }

int CTrackInfo::ReadFromFile(const std::atomic<bool>* cancel) {
  if (HasExtension(path, "trk")) {
    // Only cancelling stops here. After any other failure the text is empty, and ParseInfo still
    // runs to choose a stock picture, so the result is 1.
    if (ReadTrailer(cancel) == kCancelled) return 0;
    ParseInfo();
    return 1;
  }
  if (IsWaveFile()) {
    SetResourcePicture(kWavFilePicture);
    return 1;
  }
  if (IsFolder()) {
    SetResourcePicture(kFolderPicture);
    return 1;
  }
  return 0;
}

int CTrackInfo::ReadTrailer(const std::atomic<bool>* cancel) {
  if (Cancelled(cancel)) return kCancelled;
  if (path.IsEmpty()) {
    trailerText.Empty();
    return kNotOpened;
  }
  FILE* file = OpenStdioFile(path, "rb");
  if (!file) {
    trailerText.Empty();
    return kNotOpened;
  }
  // Closes the file on each of the many returns below.
  struct Closer {
    FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{file};

  if (Cancelled(cancel)) return kCancelled;
  uint8_t word[2] = {0, 0};
  const size_t got = std::fread(word, 1, 2, file);
  // Low byte first: 08 00 is version 8. A file shorter than two bytes counts as version 0.
  const uint16_t version = got == 2 ? static_cast<uint16_t>(word[0] | (word[1] << 8)) : 0;
  if (got < 2 || version < kFirstTrailerVersion) {
    fileVersion = version;
    trailerText.Empty();
    return kNoTrailerVersion;
  }

  if (Cancelled(cancel)) return kCancelled;
  if (std::fseek(file, 0, SEEK_END) != 0) {
    fileVersion = version;
    trailerText.Empty();
    return kTrailerRead;
  }
  const int64_t size = std::ftell(file);

  // Backwards, a block at a time, to the last 0 byte.
  int64_t start = -1;
  bool lastIsZero = false;
  std::vector<uint8_t> block(4096);
  const auto blockBytes = static_cast<int64_t>(block.size());
  for (int64_t end = size; end > 0 && start < 0;) {
    if (Cancelled(cancel)) return kCancelled;
    const int64_t from = end > blockBytes ? end - blockBytes : 0;
    const size_t n = static_cast<size_t>(end - from);
    if (std::fseek(file, static_cast<decltype(std::ftell(file))>(from), SEEK_SET) != 0 ||
        std::fread(block.data(), 1, n, file) != n)
      break;
    // Enciphered text holds no 0, so a file that ends in one has no text to read.
    if (end == size && block[n - 1] == 0) {
      lastIsZero = true;
      break;
    }
    // The test comes before the decrement takes effect, so the unsigned index stops at 0 instead
    // of wrapping.
    for (size_t i = n; i-- > 0;) {
      if (block[i] == 0) {
        start = from + static_cast<int64_t>(i);
        break;
      }
    }
    end = from;
  }

  CString text;
  if (!lastIsZero && start >= 0) {
    if (Cancelled(cancel)) return kCancelled;
    start = TrailerStart(file, start, size);
    // TrailerStart has moved the file position, so this seek is needed even when it returned the
    // same place.
    std::fseek(file, static_cast<decltype(std::ftell(file))>(start + 1), SEEK_SET);
    int length = std::fgetc(file);
    if (length == 255) {
      const int low = std::fgetc(file);
      const int high = std::fgetc(file);
      length = low < 0 || high < 0 ? 0 : low | (high << 8);
    }
    if (length < 0) length = 0;
    // The key stream starts at the first byte, so a text cut here still deciphers correctly up to
    // the cut.
    if (length > kMaxTrailerBytes) length = kMaxTrailerBytes;
    std::string bytes;
    for (int i = 0; i < length; ++i) {
      if ((i & 255) == 0 && Cancelled(cancel)) return kCancelled;
      const int c = std::fgetc(file);
      if (c == EOF) break;
      bytes += static_cast<char>(c);
    }
    text = DecipherTrackInfoText(CString(bytes.c_str(), static_cast<int>(bytes.size())));
  }
  // The record is written only now, after the last cancel check, so a cancelled read changes
  // nothing.
  fileVersion = version;
  trailerText = text;
  return kTrailerRead;
}

BOOL CTrackInfo::ParseInfo() {
  // Only this flag is reset; the other fields keep earlier values unless an item below replaces
  // them.
  holdsInfo = 0;
  bool formatMarked = false;
  if (trailerText.Find('=') >= 0) {
    const std::string_view text = trailerText.view();
    size_t begin = 0;
    // The last item sets begin to size + 1, which ends the loop. A text ending in "~" makes one
    // more round with an empty item.
    while (begin <= text.size()) {
      size_t end = text.find('~', begin);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view item = text.substr(begin, end - begin);
      begin = end + 1;
      if (item.empty()) continue;
      const char key = static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])));
      // Skips a whole run of blanks and equals signs, so "T = Song" and "T=Song" both give "Song".
      // Only the first letter is the key: "Title=x" is item T with the value "itle=x".
      size_t at = 1;
      while (at < item.size() && (item[at] == ' ' || item[at] == '\t' || item[at] == '=')) ++at;
      const std::string_view rest = item.substr(at);
      const CString value(rest.data(), static_cast<int>(rest.size()));
      switch (key) {
        case 'A':
          author = TurnEscapes(value);
          break;
        case 'C':
          itemC = value;
          // Items C, G, L, U and Z can set this flag; a trailer with only a title and an author
          // leaves it 0.
          holdsInfo = 1;
          break;
        case 'G':
          if (value == kNoPictureMarker) {
            pictureMarker = CString("\x01");
            holdsInfo = 1;
          } else {
            pictureFile = value;
            // Done for a refused name too: the picture is then null, and the choice below falls on
            // kPictureNotLoaded.
            DeletePicture();
            if (IsBareFileName(value)) {
              CString folder(Shell().driversFolder);
              if (!folder.IsEmpty() && folder[folder.GetLength() - 1] == '\\')
                folder = folder.Left(folder.GetLength() - 1);
              picture = LoadFile(folder + "\\" + value);
              if (!picture) {
                const int slash = path.ReverseFind('\\');
                picture = LoadFile((slash >= 0 ? path.Left(slash + 1) : CString()) + value);
              }
            }
            holdsInfo = 1;
          }
          break;
        case 'L': {
          const char letter =
              value.IsEmpty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
          // Any other letter, or none, counts as personal use but does not set holdsInfo.
          usage = letter == 'L' ? kUsageLimited : (letter == 'U' ? kUsageProduction : kUsagePersonal);
          if (letter == 'L' || letter == 'P' || letter == 'U') holdsInfo = 1;
          break;
        }
        case 'P':
          publishingContact = TurnEscapes(value);
          break;
        case 'Q':
          itemQ = TurnEscapes(value);
          break;
        case 'R':
          recordingContact = TurnEscapes(value);
          break;
        case 'T':
          title = TurnEscapes(value);
          break;
        case 'U':
          itemU = value;
          if (StartsWithNoCase(value, "http://")) holdsInfo = 1;
          break;
        case 'V':
          formatMarked = value == kFormatMarker;
          break;
        case 'Z':
          // The link is opened when clicked: only a web address may come from a file.
          if (StartsWithNoCase(value, "http://") || StartsWithNoCase(value, "https://")) {
            webLink = value;
            holdsInfo = 1;
          }
          break;
        default:
          break;
      }
    }
  }

  // Stays 0 only when the named picture was loaded; any other value replaces the picture.
  int resource = 0;
  if (!pictureFile.IsEmpty()) {
    if (!picture) resource = kPictureNotLoaded;
  } else if (holdsInfo) {
    resource = kInfoWithoutPicture;
  } else if (IsFolder()) {
    resource = kFolderPicture;
  } else if (IsWaveFile()) {
    resource = kWavFilePicture;
  } else {
    resource = kPlainTrackPicture;
  }
  if (resource != 0) {
    SetResourcePicture(resource);
    pictureFile.Empty();
  }
  // Comes after the choice of picture, so a record without the format item may show
  // kInfoWithoutPicture and still return 0.
  if (!formatMarked) holdsInfo = 0;
  return holdsInfo;
}

// The usage, the flags, the raw trailer text and the bitmap are left out of the comparison.
BOOL CTrackInfo::IsEqual(const CTrackInfo& other) const {
  return itemC == other.itemC && author == other.author && title == other.title &&
                 publishingContact == other.publishingContact && recordingContact == other.recordingContact &&
                 itemQ == other.itemQ && itemU == other.itemU && webLink == other.webLink &&
                 pictureMarker == other.pictureMarker && pictureFile == other.pictureFile &&
                 path == other.path
             ? 1
             : 0;
}
