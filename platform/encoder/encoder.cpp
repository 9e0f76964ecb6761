/*
 * Encodes 16-bit PCM into an Ogg Opus file with libopusenc, behind reference-counted build-engine
 * interfaces. A caller gets an engine from RMACreateRMBuildEngine, sets pin format, clip texts and
 * audience through the objects the engine hands out, enables the audio pin and calls
 * PrepareToEncode. Samples then pass through AudioPin::Encode to OpusEngine::Write, and libopusenc
 * hands encoded pages to WriteCallback, which puts them in a temporary file. DoneEncoding drains
 * the encoder and renames that file to the target, or deletes it through Abandon on failure. Test
 * hooks and access paths are process-wide statics.
 */
#include "platform/encoder/encoder.h"

#include <fcntl.h>
#include <opus/opusenc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/win/paths.h"

namespace {

std::function<HX_RESULT(IEncoderBuildEngine**)>& Factory() {
  static std::function<HX_RESULT(IEncoderBuildEngine**)> factory;
  return factory;
}
EncoderFault& Fault() {
  static EncoderFault fault = EncoderFault::kNone;
  return fault;
}
std::function<void(const uint8_t*, uint32_t, uint32_t, uint32_t)>& Tap() {
  static std::function<void(const uint8_t*, uint32_t, uint32_t, uint32_t)> tap;
  return tap;
}
std::vector<std::string>& AccessPaths() {
  static std::vector<std::string> paths;
  return paths;
}

// Adds a reference for the receiver, who has to release it. The calls name T explicitly because
// the held pointer has the concrete type and the out parameter the interface type, so deduction
// would conflict.
template <typename T>
HX_RESULT HandOut(T* object, T** out) {
  if (!out) return HXR_INVALID_PARAMETER;
  object->AddRef();
  *out = object;
  return HXR_OK;
}

class Buffer final : public IEncoderBuffer {
 public:
  HX_RESULT Set(const uint8_t* data, uint32_t size) override {
    if (!data && size) return HXR_INVALID_PARAMETER;
    bytes_.assign(data, data + size);
    return HXR_OK;
  }
  const uint8_t* GetBuffer() const override { return bytes_.data(); }
  uint32_t GetSize() const override { return static_cast<uint32_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

class MediaSample final : public IEncoderMediaSample {
 public:
  HX_RESULT SetBuffer(const uint8_t* data, uint32_t size, uint32_t timeMs, uint32_t flags) override {
    if (!data && size) return HXR_INVALID_PARAMETER;
    bytes_.assign(data, data + size);
    time_ = timeMs;
    flags_ = flags;
    return HXR_OK;
  }
  const uint8_t* GetData() const override { return bytes_.data(); }
  uint32_t GetSize() const override { return static_cast<uint32_t>(bytes_.size()); }
  uint32_t GetTime() const override { return time_; }
  uint32_t GetSampleFlags() const override { return flags_; }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t time_ = 0;
  uint32_t flags_ = 0;
};

class OpusEngine;

// Zero in a field means not set yet, which is what Complete tests. The setters check the range
// before storing, so a refused value leaves the earlier one in place.
class AudioPinFormat final : public IEncoderAudioPinFormat {
 public:
  HX_RESULT SetNumChannels(uint32_t channels) override {
    if (channels < 1 || channels > 2) return HXR_INVALID_PARAMETER;
    channels_ = channels;
    return HXR_OK;
  }
  HX_RESULT SetSampleRate(uint32_t rate) override {
    if (rate < 8000 || rate > 96000) return HXR_INVALID_PARAMETER;
    rate_ = rate;
    return HXR_OK;
  }
  HX_RESULT SetSampleSize(uint32_t bits) override {
    if (bits != 16) return HXR_INVALID_PARAMETER;  // the encoder takes 16-bit PCM only
    bits_ = bits;
    return HXR_OK;
  }
  bool Complete() const { return channels_ && rate_ && bits_; }
  uint32_t channels_ = 0;
  uint32_t rate_ = 0;
  uint32_t bits_ = 0;
};

class OpusEngine;

class AudioPin final : public IEncoderInputPin {
 public:
  // The engine pointer is not counted: the engine owns the pin, and a reference back would keep
  // both alive for good.
  explicit AudioPin(OpusEngine* engine) : engine_(engine) { format_ = new AudioPinFormat; }
  ~AudioPin() override { format_->Release(); }
  HX_RESULT GetOutputMimeType(char* buffer, uint32_t size) override {
    if (!buffer || size <= std::strlen(kAudioPinMimeType)) return HXR_INVALID_PARAMETER;
    std::snprintf(buffer, size, "%s", kAudioPinMimeType);
    return HXR_OK;
  }
  HX_RESULT GetPinFormat(IEncoderAudioPinFormat** format) override {
    return HandOut<IEncoderAudioPinFormat>(format_, format);
  }
  HX_RESULT GetSuggestedInputSize(uint32_t* bytes) override {
    if (!bytes) return HXR_INVALID_PARAMETER;
    *bytes = Fault() == EncoderFault::kSuggestedSizeZero ? 0 : kSuggestedInputBytes;
    return HXR_OK;
  }
  HX_RESULT Encode(IEncoderMediaSample* sample) override;
  const AudioPinFormat& Format() const { return *format_; }
  // Called by the engine's destructor. A caller may still hold the pin then, and with engine_ null
  // Encode answers HXR_UNEXPECTED instead of reaching a deleted engine.
  void Detach() { engine_ = nullptr; }

 private:
  OpusEngine* engine_;
  AudioPinFormat* format_;
};

// Enumerates the engine's single pin. next_ is 0 until First has run, so an initial Next acts as
// First, and a Next after that sets the out pointer to null and returns HXR_NO_MORE_PINS.
class PinEnumerator final : public IEncoderPinEnumerator {
 public:
  explicit PinEnumerator(AudioPin* pin) : pin_(pin) { pin_->AddRef(); }
  ~PinEnumerator() override { pin_->Release(); }
  HX_RESULT First(IEncoderInputPin** pin) override {
    next_ = 1;
    return HandOut<IEncoderInputPin>(pin_, pin);
  }
  HX_RESULT Next(IEncoderInputPin** pin) override {
    if (!pin) return HXR_INVALID_PARAMETER;
    *pin = nullptr;
    if (next_ == 0) return First(pin);
    return HXR_NO_MORE_PINS;
  }

 private:
  AudioPin* pin_;
  int next_ = 0;
};

struct ClipTexts {
  std::string title, author, copyright, output;
  int32_t perfectPlay = 0, mobilePlay = 0, selectiveRecord = 0, outputServer = 0, outputFile = 1;
};

class ClipProperties final : public IEncoderClipProperties {
 public:
  explicit ClipProperties(ClipTexts* clip) : clip_(clip) {}
  HX_RESULT SetTitle(const char* t) override { return Text(&clip_->title, t); }
  HX_RESULT SetAuthor(const char* t) override { return Text(&clip_->author, t); }
  HX_RESULT SetCopyright(const char* t) override { return Text(&clip_->copyright, t); }
  HX_RESULT SetPerfectPlay(int32_t on) override { return Switch(&clip_->perfectPlay, on); }
  HX_RESULT SetMobilePlay(int32_t on) override { return Switch(&clip_->mobilePlay, on); }
  HX_RESULT SetSelectiveRecord(int32_t on) override { return Switch(&clip_->selectiveRecord, on); }
  HX_RESULT SetDoOutputServer(int32_t on) override { return Switch(&clip_->outputServer, on); }
  HX_RESULT SetDoOutputFile(int32_t on) override { return Switch(&clip_->outputFile, on); }
  HX_RESULT SetOutputFilename(const char* p) override { return Text(&clip_->output, p); }

 private:
  static HX_RESULT Text(std::string* field, const char* text) {
    if (!text) return HXR_INVALID_PARAMETER;
    *field = text;
    return HXR_OK;
  }
  static HX_RESULT Switch(int32_t* field, int32_t on) {
    *field = on ? 1 : 0;
    return HXR_OK;
  }
  ClipTexts* clip_;
};

struct Targets {
  int32_t content = 0;
  std::vector<int32_t> audiences;
};

class TargetSettings final : public IEncoderTargetSettings {
 public:
  explicit TargetSettings(Targets* targets) : targets_(targets) {}
  HX_RESULT SetAudioContent(int32_t content) override {
    if (content < 0 || content > kAudioContentStereoMusic) return HXR_INVALID_PARAMETER;
    targets_->content = content;
    return HXR_OK;
  }
  HX_RESULT RemoveAllTargetAudiences() override {
    targets_->audiences.clear();
    return HXR_OK;
  }
  // PrepareToEncode uses the stored number as an index into kTargetAudienceBitrates, so the range
  // is checked here. Duplicates are kept.
  HX_RESULT AddTargetAudience(int32_t audience) override {
    if (audience < 0 || audience >= kTargetAudienceCount) return HXR_INVALID_PARAMETER;
    targets_->audiences.push_back(audience);
    return HXR_OK;
  }

 private:
  Targets* targets_;
};

class ObjectFactory final : public IEncoderObjectFactory {
 public:
  HX_RESULT CreateBuffer(IEncoderBuffer** buffer) override {
    if (!buffer) return HXR_INVALID_PARAMETER;
    *buffer = new Buffer;
    return HXR_OK;
  }
  HX_RESULT CreateMediaSample(IEncoderMediaSample** sample) override {
    if (!sample) return HXR_INVALID_PARAMETER;
    *sample = new MediaSample;
    return HXR_OK;
  }
};

// The Opus file in the making: a temporary file beside the target that the end call renames.
class OpusEngine final : public IEncoderBuildEngine {
 public:
  OpusEngine() {
    pin_ = new AudioPin(this);
    clipObject_ = new ClipProperties(&clip_);
    targetObject_ = new TargetSettings(&targets_);
    factory_ = new ObjectFactory;
  }
  ~OpusEngine() override {
    // Goes first, while the members used by the callbacks still exist. An encoding not finished
    // with DoneEncoding loses its temporary file here.
    Abandon();
    pin_->Detach();
    pin_->Release();
    clipObject_->Release();
    targetObject_->Release();
    factory_->Release();
  }

  HX_RESULT GetPinEnumerator(IEncoderPinEnumerator** pins) override {
    if (!pins) return HXR_INVALID_PARAMETER;
    *pins = new PinEnumerator(pin_);
    return HXR_OK;
  }
  HX_RESULT SetPinEnabled(const char* mimeType, int32_t on) override {
    if (!mimeType) return HXR_INVALID_PARAMETER;
    if (std::strcmp(mimeType, kAudioPinMimeType) == 0) audioEnabled_ = on ? 1 : 0;
    return HXR_OK;
  }
  HX_RESULT SetRealTimeEncoding(int32_t on) override { return on ? HXR_INVALID_PARAMETER : HXR_OK; }
  HX_RESULT SetDoMultiRateEncoding(int32_t on) override { return on ? HXR_INVALID_PARAMETER : HXR_OK; }
  HX_RESULT GetClipProperties(IEncoderClipProperties** clip) override {
    return HandOut<IEncoderClipProperties>(clipObject_, clip);
  }
  HX_RESULT GetTargetSettings(IEncoderTargetSettings** target) override {
    return HandOut<IEncoderTargetSettings>(targetObject_, target);
  }
  HX_RESULT GetObjectFactory(IEncoderObjectFactory** factory) override {
    return HandOut<IEncoderObjectFactory>(factory_, factory);
  }
  HX_RESULT SetProperty(const char* name, IEncoderBuffer* value) override {
    if (!name || !value) return HXR_INVALID_PARAMETER;
    // Other names return HXR_OK without effect. The value may carry a terminator, so the text ends
    // at the first zero byte or at the block's size: the four bytes a, p, p, 0 give "app".
    if (std::strcmp(name, kGeneratedByProperty) == 0) {
      const char* bytes = reinterpret_cast<const char*>(value->GetBuffer());
      generatedBy_.assign(bytes, strnlen(bytes, value->GetSize()));
    }
    return HXR_OK;
  }
  HX_RESULT PrepareToEncode() override;
  HX_RESULT DoneEncoding() override;

  HX_RESULT Write(const uint8_t* pcm, uint32_t size, uint32_t timeMs, uint32_t flags);

 private:
  static int WriteCallback(void* user, const unsigned char* data, opus_int32 length);
  static int CloseCallback(void* user);
  void Abandon();

  AudioPin* pin_;
  ClipProperties* clipObject_;
  TargetSettings* targetObject_;
  ObjectFactory* factory_;
  ClipTexts clip_;
  Targets targets_;
  std::string generatedBy_;
  int32_t audioEnabled_ = 0;

  OggOpusEnc* encoder_ = nullptr;
  int fd_ = -1;
  // Set by a failed write, sync or close and kept until the next PrepareToEncode, so a later
  // success cannot hide lost data.
  bool writeFailed_ = false;
  std::string target_;
  std::string temp_;
  std::vector<opus_int16> frames_;
};

HX_RESULT AudioPin::Encode(IEncoderMediaSample* sample) {
  if (!sample) return HXR_INVALID_PARAMETER;
  if (!engine_) return HXR_UNEXPECTED;
  return engine_->Write(sample->GetData(), sample->GetSize(), sample->GetTime(), sample->GetSampleFlags());
}

// A nonzero return tells libopusenc that the write failed. One write call may take fewer bytes
// than asked, so the loop goes on until length is 0: if 1500 of 4000 bytes are taken, the next
// turn offers the other 2500. After a failure nothing more is written.
int OpusEngine::WriteCallback(void* user, const unsigned char* data, opus_int32 length) {
  auto* self = static_cast<OpusEngine*>(user);
  if (Fault() == EncoderFault::kWrite) errno = ENOSPC, self->writeFailed_ = true;
  while (!self->writeFailed_ && length > 0) {
    const ssize_t n = ::write(self->fd_, data, static_cast<size_t>(length));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      self->writeFailed_ = true;
      break;
    }
    data += n;
    length -= static_cast<opus_int32>(n);
  }
  return self->writeFailed_ ? 1 : 0;
}

int OpusEngine::CloseCallback(void* user) {
  auto* self = static_cast<OpusEngine*>(user);
  // fd_ becomes -1 below, so a repeated call returns here and does not close a descriptor number
  // that may since belong to another file.
  if (self->fd_ < 0) return 0;
  // The data is forced to disk before DoneEncoding renames the file; otherwise a crash could leave
  // the target name on incomplete contents. After a failed write the file will be deleted, so the
  // sync is skipped.
  if (!self->writeFailed_ && ::fsync(self->fd_) != 0) self->writeFailed_ = true;
  if (::close(self->fd_) != 0) self->writeFailed_ = true;
  self->fd_ = -1;
  return self->writeFailed_ ? 1 : 0;
}

HX_RESULT OpusEngine::PrepareToEncode() {
  if (encoder_ || !audioEnabled_ || !clip_.outputFile || clip_.output.empty() || !pin_->Format().Complete())
    return HXR_UNEXPECTED;
  if (Fault() == EncoderFault::kStart) return HXR_FAIL;
  const std::string& path = clip_.output;
  if (path.size() >= 2 && path[1] == ':') {
    if (!WindowsPathToLinux(path, target_)) return HXR_INVALID_PARAMETER;
  } else {
    target_ = path;
  }
  // The temporary file shares the target's folder because rename cannot cross file systems.
  // /out/song.opus becomes the pattern /out/.song.opus.XXXXXX, and a bare song.opus becomes
  // ./.song.opus.XXXXXX. Directly under the root the folder is empty and the pattern still starts
  // with a slash.
  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : target_.substr(0, slash);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  if (name.empty()) return HXR_INVALID_PARAMETER;
  std::string pattern = folder + "/." + name + ".XXXXXX";
  // mkstemp fills in the X characters in place and creates the file with access for its owner
  // only, hence the wider mode set next.
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) return HXR_WRITE_ERROR;
  ::fchmod(fd_, 0644);
  temp_ = pattern;
  writeFailed_ = false;

  OggOpusComments* comments = ope_comments_create();
  if (!comments) {
    Abandon();
    return HXR_FAIL;
  }
  const std::pair<const char*, const std::string*> tags[] = {{"TITLE", &clip_.title},
                                                             {"ARTIST", &clip_.author},
                                                             {"COPYRIGHT", &clip_.copyright},
                                                             {"ENCODER", &generatedBy_}};
  for (const auto& [tag, value] : tags) {
    if (!value->empty()) ope_comments_add(comments, tag, value->c_str());
  }
  const OpusEncCallbacks callbacks = {&OpusEngine::WriteCallback, &OpusEngine::CloseCallback};
  int error = OPE_OK;
  encoder_ =
      ope_encoder_create_callbacks(&callbacks, this, comments, static_cast<opus_int32>(pin_->Format().rate_),
                                   static_cast<int>(pin_->Format().channels_), 0, &error);
  ope_comments_destroy(comments);
  if (!encoder_ || error != OPE_OK) {
    Abandon();
    return HXR_FAIL;
  }
  // The audience added last wins, and an empty list means 0. After adding 2 and then 4, entry 4
  // gives the bitrate.
  const int32_t audience = targets_.audiences.empty() ? 0 : targets_.audiences.back();
  ope_encoder_ctl(encoder_, OPUS_SET_BITRATE(kTargetAudienceBitrates[audience]));
  if (targets_.content == kAudioContentStereoMusic)
    ope_encoder_ctl(encoder_, OPUS_SET_SIGNAL(OPUS_SIGNAL_MUSIC));
  return HXR_OK;
}

// timeMs and flags go to the tap alone. The encoder gets the samples back to back, so a gap
// between timestamps leaves no silence in the file.
HX_RESULT OpusEngine::Write(const uint8_t* pcm, uint32_t size, uint32_t timeMs, uint32_t flags) {
  if (!encoder_) return HXR_UNEXPECTED;
  // A frame is two bytes per channel. In stereo that is 4, so 19200 bytes hold 4800 frames, while
  // 19202 is refused for ending inside a frame.
  const uint32_t frameBytes = pin_->Format().channels_ * 2;
  if (size % frameBytes) return HXR_INVALID_PARAMETER;
  if (Fault() == EncoderFault::kEncode) return HXR_FAIL;
  if (Tap()) Tap()(pcm, size, timeMs, flags);
  frames_.resize(size / 2);
  // Joins little-endian byte pairs, so pcm needs no 2-byte alignment: 0x34, 0x12 gives 0x1234, and
  // 0xFE, 0xFF gives -2.
  for (size_t i = 0; i < frames_.size(); ++i)
    frames_[i] = static_cast<opus_int16>(static_cast<uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
  const int r = ope_encoder_write(encoder_, frames_.data(), static_cast<int>(size / frameBytes));
  if (r != OPE_OK || writeFailed_) return HXR_WRITE_ERROR;
  return HXR_OK;
}

HX_RESULT OpusEngine::DoneEncoding() {
  if (!encoder_) return HXR_UNEXPECTED;
  const int drained = ope_encoder_drain(encoder_);
  ope_encoder_destroy(encoder_);  // closes the file through CloseCallback
  encoder_ = nullptr;
  // Tested after the destroy, because the last pages, the sync and the close can still set
  // writeFailed_.
  if (drained != OPE_OK || writeFailed_ || Fault() == EncoderFault::kEnd) {
    Abandon();
    return HXR_WRITE_ERROR;
  }
  // rename replaces an existing target in one step, so a reader finds either the old file or the
  // complete new one.
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    Abandon();
    return HXR_WRITE_ERROR;
  }
  temp_.clear();
  return HXR_OK;
}

// Undoes an encoding from whatever point it reached. encoder_, fd_ and temp_ each mark their own
// part as present, so a second call does nothing. The encoder goes first because destroying it can
// call back and use fd_.
void OpusEngine::Abandon() {
  if (encoder_) {
    writeFailed_ = true;  // nothing more reaches the file
    ope_encoder_destroy(encoder_);
    encoder_ = nullptr;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace

uint32_t CEncoderObject::AddRef() { return ++refs_; }

uint32_t CEncoderObject::Release() {
  // Kept in a local because refs_ no longer exists after the delete.
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

HX_RESULT RMACreateRMBuildEngine(IEncoderBuildEngine** engine) {
  if (!engine) return HXR_INVALID_PARAMETER;
  *engine = nullptr;
  // An installed factory takes over completely, so the kCreate fault has an effect only without
  // one.
  if (Factory()) return Factory()(engine);
  if (Fault() == EncoderFault::kCreate) return HXR_FAIL;
  *engine = new OpusEngine;
  return HXR_OK;
}

// Replaces the list with the strings of a zero-separated block that ends at an empty string or at
// size. The 9 bytes of a=1, 0, b=2, 0, 0 give two entries: the position goes from 0 to 4 to 8,
// where the zero stops the loop. An unterminated last entry ends at size.
HX_RESULT SetDLLAccessPath(const char* block, uint32_t size) {
  if (!block) return HXR_INVALID_PARAMETER;
  AccessPaths().clear();
  uint32_t at = 0;
  while (at < size && block[at]) {
    const size_t length = strnlen(block + at, size - at);
    AccessPaths().emplace_back(block + at, length);
    at += static_cast<uint32_t>(length) + 1;
  }
  return HXR_OK;
}

// Returns the live list, so the next SetDLLAccessPath or reset changes what the caller sees.
const std::vector<std::string>& GetDLLAccessPaths() { return AccessPaths(); }

void SetBuildEngineFactoryForTests(std::function<HX_RESULT(IEncoderBuildEngine**)> factory) {
  Factory() = std::move(factory);
}
void SetEncoderFaultForTests(EncoderFault fault) { Fault() = fault; }
void SetPinTapForTests(std::function<void(const uint8_t*, uint32_t, uint32_t, uint32_t)> tap) {
  Tap() = std::move(tap);
}
void ResetEncoderForTests() {
  Factory() = nullptr;
  Fault() = EncoderFault::kNone;
  Tap() = nullptr;
  AccessPaths().clear();
}
