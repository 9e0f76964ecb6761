/*
 * Maps class names to runtime class records in one process-wide, mutex-guarded table, and answers
 * the lookups, object creation and kind checks made through them. A registration object adds its
 * record when constructed and takes it out when destroyed. Lookups by name go through that table,
 * while kind checks follow the base-class pointers in the records and need no lock.
 */
#include "platform/framework/object.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/framework/exceptions.h"

namespace {

// Reached from the registrations' constructors before main, so it is made on first use; it outlives
// every registration because it finishes construction before the first of them does.
struct ClassRegistry {
  std::mutex mutex;
  struct Entry {
    const CRuntimeClass* record;
    int registrations;
  };
  // std::less<> lets find take a string_view, so a lookup builds no temporary std::string.
  std::map<std::string, Entry, std::less<>> byName;
};

ClassRegistry& Registry() {
  static ClassRegistry registry;
  return registry;
}

}  // namespace

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int32_t>(sizeof(CObject)),
                                             CRuntimeClass::kNotSerializable, nullptr, nullptr};
static const PlivexClassRegistration plivexClassRegistration_CObject(&CObject::classCObject);

CObject* CRuntimeClass::CreateObject() const {
  if (!m_pfnCreateObject) return nullptr;
  try {
    return m_pfnCreateObject();
  } catch (const std::bad_alloc&) {
    // Only std::bad_alloc is turned into the framework's exception; anything else the factory
    // throws passes through unchanged.
    ThrowMemoryException();
  }
}

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  // Starting at this record makes a class count as derived from itself; a null base matches
  // nothing.
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
    if (c == base) return true;
  return false;
}

const CRuntimeClass* CRuntimeClass::FromName(const char* className) {
  return className ? FromName(std::string_view(className)) : nullptr;
}

const CRuntimeClass* CRuntimeClass::FromName(std::string_view className) {
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.byName.find(className);
  return it == r.byName.end() ? nullptr : it->second.record;
}

CObject* CRuntimeClass::CreateObject(const char* className) {
  const CRuntimeClass* c = FromName(className);
  return c ? c->CreateObject() : nullptr;
}

void RegisterRuntimeClass(const CRuntimeClass* record) {
  if (!record || !record->m_lpszClassName) throw std::logic_error("runtime class without a name");
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // On a taken name emplace leaves the old entry alone, so the test below compares the old record
  // with the new one by address. A new entry starts at 0 and the increment makes it 1.
  auto [it, added] = r.byName.emplace(record->m_lpszClassName, ClassRegistry::Entry{record, 0});
  if (!added && it->second.record != record)
    throw std::logic_error(std::string("two runtime classes named ") + record->m_lpszClassName);
  ++it->second.registrations;
}

void UnregisterRuntimeClass(const CRuntimeClass* record) {
  if (!record || !record->m_lpszClassName) return;
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.byName.find(std::string_view(record->m_lpszClassName));
  // The record is compared before the count is lowered, so a different record under the same name
  // cannot remove this entry.
  if (it != r.byName.end() && it->second.record == record && --it->second.registrations == 0)
    r.byName.erase(it);
}

PlivexClassRegistration::PlivexClassRegistration(const CRuntimeClass* record) : record_(record) {
  RegisterRuntimeClass(record);
}

PlivexClassRegistration::~PlivexClassRegistration() { UnregisterRuntimeClass(record_); }

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

void CObject::Serialize(CArchive&) {}

bool CObject::IsKindOf(const CRuntimeClass* c) const { return GetRuntimeClass()->IsDerivedFrom(c); }

bool CObject::IsSerializable() const { return GetRuntimeClass()->IsSerializable(); }
