// Walks over a scene's object registry in name order, stopping at objects
// whose whole name matches a regular expression.
//
//   for (GeomObjectNameIterator it(scene.QueryObjects("Tree.*")); !it.IsEnd(); it.Next())
//       Use(it.GetGeomObject());
//
// ObjectNameIterator stops at every kind of object, CameraNameIterator only
// at cameras, GeomObjectNameIterator only at geometry objects; entries whose
// object is null are skipped. Each iterator keeps its own copy of the
// expression. The registry must not change while an iterator walks it.
//
// Thread: main thread only.
#pragma once

#include <map>
#include <regex>
#include <string>

class Camera;
class GeomObject;
class Object;

// A registry and an expression (ECMAScript, case-sensitive) to walk it with.
// A query whose pattern did not compile (m_bValid false) matches nothing.
struct ObjectNameQuery
{
    const std::map<std::string, Object*>* m_pObjects = nullptr;
    std::regex m_Regex;
    bool m_bValid = false;
};

// The shared walk; TypeCode is the Object::GetType value to stop at, or a
// negative value for any type.
template <int TypeCode>
class TObjectNameIterator
{
public:
    explicit TObjectNameIterator(const ObjectNameQuery& query);

    // Moves to the next entry that qualifies (or to the end).
    void Next();
    bool IsEnd() const { return m_pObjects == nullptr || m_Position == m_pObjects->end(); }
    // The current object; null at the end.
    Object* GetObject() const { return IsEnd() ? nullptr : m_Position->second; }
    // The current entry's name; empty at the end.
    const std::string& GetName() const;

private:
    bool Qualifies() const;
    void SkipToQualifying();

    std::map<std::string, Object*>::const_iterator m_Position;
    const std::map<std::string, Object*>* m_pObjects = nullptr;
    std::regex m_Regex;
    bool m_bValid = false;
};

class ObjectNameIterator : public TObjectNameIterator<-1>
{
public:
    using TObjectNameIterator::TObjectNameIterator;
};

class CameraNameIterator : public TObjectNameIterator<2>
{
public:
    using TObjectNameIterator::TObjectNameIterator;
    Camera* GetCamera() const;
};

class GeomObjectNameIterator : public TObjectNameIterator<0>
{
public:
    using TObjectNameIterator::TObjectNameIterator;
    GeomObject* GetGeomObject() const;
};

extern template class TObjectNameIterator<-1>;
extern template class TObjectNameIterator<0>;
extern template class TObjectNameIterator<2>;
