// The object runtime: CObject, its runtime class records and the registry of classes by name, which
// is how an archive creates the objects it reads.
//
// A class joins the runtime with a pair of macros:
//
//   class CSongMarker : public CObject {
//     PLIVEX_DECLARE_SERIAL(CSongMarker)     // leaves the class body in `public:`
//     void Serialize(CArchive& ar) override;
//   };
//   PLIVEX_IMPLEMENT_SERIAL(CSongMarker, CObject, 1)   // in the .cpp that defines Serialize
//
// DYNAMIC classes answer GetRuntimeClass/IsKindOf; DYNCREATE classes can also be made by name; SERIAL
// classes can also be read from an archive (they carry the schema word that the archive checks).
// Records are registered before main by the IMPLEMENT macro. The linker drops an object file of a static
// library that nothing refers to, so a class that is only ever made by name must be referred to from
// code that is linked (PLIVEX_RUNTIME_CLASS(X) in its module's start-up is enough).
#pragma once

#include <cstdint>
#include <string_view>

class CArchive;
class CObject;

struct CRuntimeClass {
  static constexpr uint32_t kNotSerializable = 0xFFFF;

  const char* m_lpszClassName;
  int32_t m_nObjectSize;
  uint32_t m_wSchema;               // the class-record schema word; kNotSerializable for none
  CObject* (*m_pfnCreateObject)();  // null when the class cannot be made by name
  const CRuntimeClass* m_pBaseClass;

  // A new object by the factory (class-specific operator new applies); null when the class has no
  // factory. Out of memory raises CMemoryException.
  CObject* CreateObject() const;
  bool IsDerivedFrom(const CRuntimeClass* base) const;
  bool IsSerializable() const { return m_wSchema != kNotSerializable && m_pfnCreateObject != nullptr; }

  // Registered classes by exact (case-sensitive) name.
  static const CRuntimeClass* FromName(const char* className);
  static const CRuntimeClass* FromName(std::string_view className);
  static CObject* CreateObject(const char* className);
};

// Adds a record to the registry. The same record may be registered more than once (it stays until
// unregistered as often); another record under a name already taken is a programming error and raises
// std::logic_error.
void RegisterRuntimeClass(const CRuntimeClass* record);
void UnregisterRuntimeClass(const CRuntimeClass* record);

// Registration for the lifetime of the object: the IMPLEMENT macros use it at namespace scope, and a
// test may use it in a scope of its own.
class PlivexClassRegistration {
 public:
  explicit PlivexClassRegistration(const CRuntimeClass* record);
  ~PlivexClassRegistration();
  PlivexClassRegistration(const PlivexClassRegistration&) = delete;
  PlivexClassRegistration& operator=(const PlivexClassRegistration&) = delete;

 private:
  const CRuntimeClass* record_;
};

class CObject {
 public:
  virtual ~CObject() = default;

  virtual const CRuntimeClass* GetRuntimeClass() const;
  // Stores or loads the object's own data; the base has none.
  virtual void Serialize(CArchive& ar);

  bool IsKindOf(const CRuntimeClass* c) const;
  bool IsSerializable() const;

  static const CRuntimeClass classCObject;
  static const CRuntimeClass* GetThisClass() { return &classCObject; }

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

#define PLIVEX_RUNTIME_CLASS(cls) (&cls::class##cls)

#define PLIVEX_DECLARE_DYNAMIC(cls)                                    \
 public:                                                               \
  static const ::CRuntimeClass class##cls;                             \
  static const ::CRuntimeClass* GetThisClass() { return &class##cls; } \
  const ::CRuntimeClass* GetRuntimeClass() const override { return &class##cls; }

#define PLIVEX_DECLARE_DYNCREATE(cls) \
  PLIVEX_DECLARE_DYNAMIC(cls)         \
  static ::CObject* CreateObject();

// Also declares `ar >> pointer`, which reads an object that must be of this class (or derived).
#define PLIVEX_DECLARE_SERIAL(cls) \
  PLIVEX_DECLARE_DYNCREATE(cls)    \
  friend ::CArchive& operator>>(::CArchive& ar, cls*& pOb);

#define PLIVEX_IMPLEMENT_RUNTIMECLASS_(cls, base, schema, factory)                                       \
  const ::CRuntimeClass cls::class##cls = {#cls, static_cast<int32_t>(sizeof(cls)), (schema), (factory), \
                                           PLIVEX_RUNTIME_CLASS(base)};                                  \
  static const ::PlivexClassRegistration plivexClassRegistration_##cls(PLIVEX_RUNTIME_CLASS(cls));

#define PLIVEX_IMPLEMENT_DYNAMIC(cls, base) \
  PLIVEX_IMPLEMENT_RUNTIMECLASS_(cls, base, ::CRuntimeClass::kNotSerializable, nullptr)

#define PLIVEX_IMPLEMENT_DYNCREATE(cls, base)        \
  ::CObject* cls::CreateObject() { return new cls; } \
  PLIVEX_IMPLEMENT_RUNTIMECLASS_(cls, base, ::CRuntimeClass::kNotSerializable, &cls::CreateObject)

#define PLIVEX_IMPLEMENT_SERIAL(cls, base, schema)                                     \
  static_assert((schema) < 0xFFFF, "a class-record schema is a word below 0xFFFF");    \
  ::CObject* cls::CreateObject() { return new cls; }                                   \
  PLIVEX_IMPLEMENT_RUNTIMECLASS_(cls, base, (schema), &cls::CreateObject)              \
  ::CArchive& operator>>(::CArchive& ar, cls*& pOb) {                                  \
    pOb = static_cast<cls*>(::PlivexReadObjectOfClass(ar, PLIVEX_RUNTIME_CLASS(cls))); \
    return ar;                                                                         \
  }

// Used by PLIVEX_IMPLEMENT_SERIAL so this header need not include the archive's.
CObject* PlivexReadObjectOfClass(CArchive& ar, const CRuntimeClass* expected);
