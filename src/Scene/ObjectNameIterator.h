// Walks over a scene's object registry in name order, stopping at objects
// whose whole name matches a regular expression.
//
//   for (GeomObjectNameIterator it(scene.QueryObjects("Tree.*")); !it.IsEnd(); it.Next())
//       Use(it.GetGeomObject());
//
// ObjectNameIterator stops at every kind of object, CameraNameIterator only
// at cameras, GeomObjectNameIterator only at geometry objects; entries whose
// object is null are skipped. A query and the iterators made from it share
// one compiled expression, which nothing changes; each holds it for as long
// as it lives. The registry must not change while an iterator walks it.
//
// Thread: main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

class Camera;
// The compiled expression (Scene/ObjectNamePattern.h): only declared here so
// that the includers of this header do not parse <regex>.
struct ObjectNamePattern;
class GeomObject;
class Object;

// A registry and an expression (ECMAScript, case-sensitive) to walk it with.
// A query whose pattern did not compile (m_pPattern null) matches nothing.
struct ObjectNameQuery
{
    const std::map<std::string, Object*>* m_pObjects = nullptr;
    std::shared_ptr<const ObjectNamePattern> m_pPattern;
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
    std::shared_ptr<const ObjectNamePattern> m_pPattern;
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
