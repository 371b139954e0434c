/*
 * Steps through a name-sorted registry of objects, stopping only at entries that pass Qualifies.
 * The constructor places the iterator on the first qualifying entry, and Next moves one past the
 * current entry before skipping again, so every position a caller sees either qualifies or is the
 * end.
 */
#include "Scene/ObjectNameIterator.h"

#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Scene/ObjectNamePattern.h"

namespace {
// A lasting empty string, so GetName can return a reference even at the end.
const std::string s_EmptyName;
}

template <int TypeCode>
TObjectNameIterator<TypeCode>::TObjectNameIterator(const ObjectNameQuery& query)
    : m_pObjects(query.m_pObjects), m_pPattern(query.m_pPattern)
{
    // With no registry m_Position is never set; IsEnd tests the pointer first, so the iterator
    // reads as ended.
    if (!m_pObjects)
        return;
    m_Position = m_pObjects->begin();
    SkipToQualifying();
}

template <int TypeCode>
void TObjectNameIterator<TypeCode>::Next()
{
    if (IsEnd())
        return;
    ++m_Position;
    SkipToQualifying();
}

template <int TypeCode>
const std::string& TObjectNameIterator<TypeCode>::GetName() const
{
    return IsEnd() ? s_EmptyName : m_Position->first;
}

template <int TypeCode>
bool TObjectNameIterator<TypeCode>::Qualifies() const
{
    const Object* object = m_Position->second;
    if (!m_pPattern || !object)
        return false;
    if (TypeCode >= 0 && object->GetType() != TypeCode)
        return false;
    return m_pPattern->m_Regex.Matches(m_Position->first);
}

template <int TypeCode>
void TObjectNameIterator<TypeCode>::SkipToQualifying()
{
    while (!IsEnd() && !Qualifies())
        ++m_Position;
}

template class TObjectNameIterator<-1>;
template class TObjectNameIterator<Object::kTypeGeomObject>;
template class TObjectNameIterator<Object::kTypeCamera>;

Camera* CameraNameIterator::GetCamera() const
{
    return static_cast<Camera*>(GetObject());
}

GeomObject* GeomObjectNameIterator::GetGeomObject() const
{
    return static_cast<GeomObject*>(GetObject());
}
