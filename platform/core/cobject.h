// CObject: the common base of serialisable and run-time-typed classes, with its run-time class
// record. A class names its record with DECLARE_DYNAMIC / DECLARE_DYNCREATE / DECLARE_SERIAL in
// the class and the matching IMPLEMENT_ macro in one source file; the IMPLEMENT_ macros also enter
// the record in a process-wide table so that an archive can find a class by its stored name.
// A source file using IMPLEMENT_SERIAL includes platform/core/carchive.h.
#pragma once

#include "platform/core/types.h"

class CObject;
class CArchive;

// The schema of a class that cannot be stored in an archive.
constexpr UINT kNoSchema = 0xFFFF;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;                       // kNoSchema unless the class is serialisable
    CObject* (*m_pfnCreateObject)();      // null unless the class can be made by name
    const CRuntimeClass* m_pBaseClass;    // null for CObject

    // A new object of this class, or null when the class cannot be made by name.
    CObject* CreateObject() const;
    // True when this class is cls or derives from it.
    bool IsDerivedFrom(const CRuntimeClass* cls) const;
    // The registered class with this exact name, or null.
    static const CRuntimeClass* FromName(const char* className);
};

// Enters a class record in the table FromName searches (used by the IMPLEMENT_ macros).
struct CRuntimeClassRegistration {
    explicit CRuntimeClassRegistration(const CRuntimeClass* cls);
};

#define RUNTIME_CLASS(class_name) (&class_name::sRuntimeClass)

#define DECLARE_DYNAMIC(class_name)                                                             \
public:                                                                                         \
    static const CRuntimeClass sRuntimeClass;                                                   \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                           \
    DECLARE_DYNAMIC(class_name)                                                                 \
    static CObject* CreateObject();

#define DECLARE_SERIAL(class_name)                                                              \
    DECLARE_DYNCREATE(class_name)                                                               \
    friend CArchive& operator>>(CArchive& ar, class_name*& object);

#define TARNVALE_IMPLEMENT_RUNTIMECLASS(class_name, base_name, schema, create)                  \
    const CRuntimeClass class_name::sRuntimeClass = {                                          \
        #class_name, static_cast<int>(sizeof(class_name)), schema, create,                      \
        RUNTIME_CLASS(base_name)};                                                              \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); } \
    static const CRuntimeClassRegistration sRegistration_##class_name(RUNTIME_CLASS(class_name));

#define IMPLEMENT_DYNAMIC(class_name, base_name)                                                \
    TARNVALE_IMPLEMENT_RUNTIMECLASS(class_name, base_name, kNoSchema, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_name)                                              \
    CObject* class_name::CreateObject() { return new class_name; }                             \
    TARNVALE_IMPLEMENT_RUNTIMECLASS(class_name, base_name, kNoSchema, class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_name, schema)                                         \
    CObject* class_name::CreateObject() { return new class_name; }                             \
    TARNVALE_IMPLEMENT_RUNTIMECLASS(class_name, base_name, schema, class_name::CreateObject)    \
    [[maybe_unused]] CArchive& operator>>(CArchive& ar, class_name*& object)                    \
    {                                                                                           \
        object = static_cast<class_name*>(ar.ReadObject(RUNTIME_CLASS(class_name)));            \
        return ar;                                                                              \
    }

class CObject {
public:
    static const CRuntimeClass sRuntimeClass;

    virtual ~CObject() = default;
    // The object's run-time class record.
    virtual const CRuntimeClass* GetRuntimeClass() const;
    // Stores or loads the object's fields; CObject itself stores nothing.
    virtual void Serialize(CArchive& ar);

    // True when the object's class is cls or derives from it.
    bool IsKindOf(const CRuntimeClass* cls) const;
    // True when the object's class has a schema (can be stored with CArchive::WriteObject).
    bool IsSerializable() const;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};
