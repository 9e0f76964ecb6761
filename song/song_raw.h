// A song tied to a content folder laid out as loose files: six MIDI files under "midi\" and the sample
// description under "samples\". It is made only by name (an archive that names the class); storing,
// loading and playing are those of CSong, and the content names are never stored. Main thread.
#pragma once

#include "platform/framework/cstring.h"
#include "platform/framework/file.h"
#include "platform/framework/object.h"
#include "song/song.h"

class CSongRaw : public CSong {
  PLIVEX_DECLARE_SERIAL(CSongRaw)

 public:
  static constexpr int kContentNameCount = 24;
  static constexpr int kSampleInfoEntry = 23;

  CSongRaw();
  ~CSongRaw() override;
  CSongRaw(const CSongRaw&) = delete;
  CSongRaw& operator=(const CSongRaw&) = delete;

  // The root is joined to each name as it stands, so it is expected to end with '\'.
  void SetRoot(const CString& root);

  const CString& GetRoot() const { return root_; }
  // Entries 0-5 are the MIDI files, 23 the sample description; the others stay empty.
  const CString& GetContentName(int entry) const;
  const CStdioFile& GetContentTextFile() const { return content_text_; }

 private:
  CString names_[kContentNameCount];
  CStdioFile content_text_;  // constructed closed; nothing opens it
  CString root_;
};
