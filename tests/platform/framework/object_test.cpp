// Runtime class records, kinds and creation by name.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "platform/framework/framework.h"
#include "tests/platform/framework/archive_classes.h"

namespace {

// Registered through the macros with a factory but no schema, so it can be created by name and is
// still not serializable.
class TLocal : public CObject {
  PLIVEX_DECLARE_DYNCREATE(TLocal)
};
PLIVEX_IMPLEMENT_DYNCREATE(TLocal, CObject)

CObject* MakeNothing() { return nullptr; }

}  // namespace

TEST(RuntimeClass, RecordsCarryNameSchemaFactoryAndBase) {
  const CRuntimeClass* c = PLIVEX_RUNTIME_CLASS(TDerived);
  EXPECT_STREQ(c->m_lpszClassName, "TDerived");
  EXPECT_EQ(c->m_wSchema, 1u);
  EXPECT_EQ(c->m_pBaseClass, PLIVEX_RUNTIME_CLASS(TItem));
  EXPECT_EQ(c->m_nObjectSize, static_cast<int32_t>(sizeof(TDerived)));
  EXPECT_TRUE(c->IsSerializable());
  EXPECT_TRUE(c->IsDerivedFrom(PLIVEX_RUNTIME_CLASS(CObject)));
  // Derivation runs one way: the base does not count as derived from its own subclass.
  EXPECT_FALSE(PLIVEX_RUNTIME_CLASS(TItem)->IsDerivedFrom(c));
  EXPECT_FALSE(PLIVEX_RUNTIME_CLASS(TDynamicOnly)->IsSerializable());
  EXPECT_FALSE(PLIVEX_RUNTIME_CLASS(TLocal)->IsSerializable());  // creatable, but carries no schema

  TDerived d;
  const CObject& asBase = d;
  // Asked through a CObject reference, so the answer has to come from the object's real class.
  EXPECT_EQ(asBase.GetRuntimeClass(), c);
  EXPECT_TRUE(asBase.IsKindOf(PLIVEX_RUNTIME_CLASS(TItem)));
  EXPECT_FALSE(asBase.IsKindOf(PLIVEX_RUNTIME_CLASS(TOther)));
  CObArray arr;
  EXPECT_TRUE(arr.IsKindOf(PLIVEX_RUNTIME_CLASS(CObArray)));
  CMemFile mem;
  EXPECT_TRUE(mem.IsKindOf(PLIVEX_RUNTIME_CLASS(CFile)));
}

TEST(RuntimeClass, CreationByExactName) {
  // CreateObject hands over a new object that the caller must delete, hence the unique_ptr.
  std::unique_ptr<CObject> made(CRuntimeClass::CreateObject("TOther"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetRuntimeClass(), PLIVEX_RUNTIME_CLASS(TOther));
  std::unique_ptr<CObject> local(CRuntimeClass::CreateObject("TLocal"));
  EXPECT_NE(local, nullptr);
  // Names match by case, so "tother" does not find TOther.
  EXPECT_EQ(CRuntimeClass::CreateObject("tother"), nullptr);
  EXPECT_EQ(CRuntimeClass::CreateObject("TDynamicOnly"), nullptr);  // found, but has no factory
  EXPECT_EQ(CRuntimeClass::FromName("TDynamicOnly"), PLIVEX_RUNTIME_CLASS(TDynamicOnly));
  EXPECT_EQ(CRuntimeClass::FromName("Nope"), nullptr);
  EXPECT_EQ(CRuntimeClass::FromName(static_cast<const char*>(nullptr)), nullptr);
  // The framework's own collections are registered too.
  std::unique_ptr<CObject> list(CRuntimeClass::CreateObject("CObList"));
  EXPECT_TRUE(list && list->IsKindOf(PLIVEX_RUNTIME_CLASS(CObList)));
}

TEST(RuntimeClass, TestsCanRegisterClassesForAScope) {
  // FromName later returns this very address, so the record must outlive its registration; static
  // storage sees to that.
  static const CRuntimeClass scoped = {"TScoped", 8, 4, &MakeNothing, &CObject::classCObject};
  EXPECT_EQ(CRuntimeClass::FromName("TScoped"), nullptr);
  {
    PlivexClassRegistration reg(&scoped);
    EXPECT_EQ(CRuntimeClass::FromName("TScoped"), &scoped);
    {
      // Nested registrations of one record must balance: the end of this inner one may not remove
      // the name while the outer one lives, as the lookup after the block checks.
      PlivexClassRegistration again(&scoped);  // the same record twice is fine
    }
    EXPECT_EQ(CRuntimeClass::FromName("TScoped"), &scoped);
    // Another record under a name already taken is a programming error.
    static const CRuntimeClass clash = {"TScoped", 8, 5, &MakeNothing, &CObject::classCObject};
    // The address decides, not only the contents: clash is a second record under the name held by
    // scoped.
    EXPECT_THROW(RegisterRuntimeClass(&clash), std::logic_error);
    EXPECT_THROW(RegisterRuntimeClass(nullptr), std::logic_error);
  }
  EXPECT_EQ(CRuntimeClass::FromName("TScoped"), nullptr);
}

TEST(RuntimeClass, ArchiveRefusesAClassWhoseFactoryMakesNothing) {
  static const CRuntimeClass empty = {"TEmptyFactory", 8, 4, &MakeNothing, &CObject::classCObject};
  PlivexClassRegistration reg(&empty);
  // A new-class tag FF FF, schema 4, name length 13, then "TEmptyFactory", with the 16-bit numbers
  // low byte first. Name and schema match the registered record, so loading gets as far as the
  // factory, whose null must end in badClass and not in a null object.
  const uint8_t bytes[] = {0xFF, 0xFF, 4,   0,   13,  0,   'T', 'E', 'm', 'p',
                           't',  'y',  'F', 'a', 'c', 't', 'o', 'r', 'y'};
  CMemFile file(CMemFile::View{}, bytes, sizeof bytes);
  CArchive ar(&file, CArchive::load);
  try {
    ar.ReadObject(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badClass);
  }
}
