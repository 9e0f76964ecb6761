// Small classes registered for the archive tests.
#pragma once

#include <cstdint>

#include "platform/framework/framework.h"

// Every object of these classes alive, so a test can tell that nothing leaked.
inline int g_testObjectsAlive = 0;

class TItem : public CObject {
  PLIVEX_DECLARE_SERIAL(TItem)
  TItem() { ++g_testObjectsAlive; }
  explicit TItem(int32_t v) : value(v) { ++g_testObjectsAlive; }
  ~TItem() override { --g_testObjectsAlive; }
  void Serialize(CArchive& ar) override;

  int32_t value = 0;
};

class TDerived : public TItem {
  PLIVEX_DECLARE_SERIAL(TDerived)
};

class TOther : public CObject {
  PLIVEX_DECLARE_SERIAL(TOther)
  TOther() { ++g_testObjectsAlive; }
  explicit TOther(uint16_t w) : word(w) { ++g_testObjectsAlive; }
  ~TOther() override { --g_testObjectsAlive; }
  void Serialize(CArchive& ar) override;

  uint16_t word = 0;
  uint32_t schemaSeen = 0;
};

class TDynamicOnly : public CObject {
  PLIVEX_DECLARE_DYNAMIC(TDynamicOnly)
};

// name; owned children (any class); owned child or null; a reference to an object read before (or
// null); strings; double words; an owned list of TItems.
class TNode : public CObject {
  PLIVEX_DECLARE_SERIAL(TNode)
  TNode() { ++g_testObjectsAlive; }
  explicit TNode(const char* n) : name(n) { ++g_testObjectsAlive; }
  ~TNode() override;
  void Serialize(CArchive& ar) override;

  CString name;
  CObArray children;
  CObject* child = nullptr;
  CObject* ref = nullptr;
  CStringArray names;
  CDWordArray words;
  CObList list;
};
