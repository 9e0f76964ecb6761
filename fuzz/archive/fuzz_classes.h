// The classes the archive fuzz target reads: leaves of strings and arrays, nodes that own children,
// a list and an owned child and refer to objects read before, and bags that hold whatever the
// framework's plain rule gives them. Every object is tracked so each run can prove it freed all.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "platform/framework/framework.h"

class FBase : public CObject {
  PLIVEX_DECLARE_DYNAMIC(FBase)
  FBase();
  ~FBase() override;

  // Set by the object that owns this one; objects nobody owns are freed by the run itself.
  bool owned = false;

  static std::unordered_set<FBase*>& Alive();
};

class FLeaf : public FBase {
  PLIVEX_DECLARE_SERIAL(FLeaf)
  void Serialize(CArchive& ar) override;

  CString text;
  uint32_t value = 0;
  float f = 0;
  double d = 0;
  CStringArray strings;
  CDWordArray dwords;
  CByteArray bytes;
};

class FNode : public FBase {
  PLIVEX_DECLARE_SERIAL(FNode)
  ~FNode() override;
  void Serialize(CArchive& ar) override;

  CString name;
  CObArray children;         // owned
  CObject* child = nullptr;  // owned, may be null
  CObject* ref = nullptr;    // read before, or null
  CObList leaves;            // owned FLeafs
  CWordArray words;
};

class FBag : public FBase {
  PLIVEX_DECLARE_SERIAL(FBag)
  void Serialize(CArchive& ar) override;

  uint16_t version = 1;  // 0 ends the bag's data, as versioned records do
  CObArray any;          // owns nothing
  CObList anyList;       // owns nothing
  CObject* anything = nullptr;
};

// Keeps the archive from making the framework's own collections by name, which nothing here would
// own; only the classes above can be read.
void RestrictToFuzzClasses();

// Frees every tracked object; false when something was left that no one could free.
bool FreeAllFuzzObjects();
