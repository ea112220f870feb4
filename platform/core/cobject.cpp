/*
 * Keeps the table of class records and answers type questions by following base-class pointers.
 * Registrations add records during static initialisation, and FromName searches them. CObject's
 * own queries go through the virtual GetRuntimeClass, so a derived class's record is used.
 */
#include "platform/core/cobject.h"

#include <cstring>
#include <vector>

namespace {

// The local static is built on first use, so records in other source files can register in
// whatever order their initialisers run.
std::vector<const CRuntimeClass*>& Registry()
{
    static std::vector<const CRuntimeClass*> classes;
    return classes;
}

const CRuntimeClassRegistration sRegistration_CObject(&CObject::sRuntimeClass);

}  // namespace

const CRuntimeClass CObject::sRuntimeClass = {"CObject", static_cast<int>(sizeof(CObject)), kNoSchema,
                                              nullptr, nullptr};

CObject* CRuntimeClass::CreateObject() const
{
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* cls) const
{
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == cls) return true;
    return false;
}

const CRuntimeClass* CRuntimeClass::FromName(const char* className)
{
    if (!className) return nullptr;
    // With two records of one name, the first registered is found.
    for (const CRuntimeClass* c : Registry())
        if (strcmp(c->m_lpszClassName, className) == 0) return c;
    return nullptr;
}

CRuntimeClassRegistration::CRuntimeClassRegistration(const CRuntimeClass* cls)
{
    Registry().push_back(cls);
}

const CRuntimeClass* CObject::GetRuntimeClass() const
{
    return &sRuntimeClass;
}

void CObject::Serialize(CArchive&)
{
}

bool CObject::IsKindOf(const CRuntimeClass* cls) const
{
    return GetRuntimeClass()->IsDerivedFrom(cls);
}

bool CObject::IsSerializable() const
{
    return GetRuntimeClass()->m_wSchema != kNoSchema;
}
