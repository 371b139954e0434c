// ObjectModifier: a per-frame behaviour attached to a scene node (noise
// movement, skinning, ...). The node calls Apply once per frame from its
// UpdateTransforms, before its children are placed.
//
// A node does not own its modifiers: whoever attaches a modifier keeps it
// alive while it is attached.
//
// Thread: render thread only.
#pragma once

#include <string>

class Object;

class ObjectModifier
{
public:
    // Called once per frame for the node that holds the modifier; never null.
    virtual void Apply(Object* object) = 0;
    // A short name of the modifier kind, for debug listings; "Undefined" here.
    virtual std::string GetName() { return "Undefined"; }

    // Virtual so that an owner holding modifiers by this interface deletes
    // them whole.
    virtual ~ObjectModifier() = default;

protected:
    ObjectModifier() = default;
    ObjectModifier(const ObjectModifier&) = default;
    ObjectModifier& operator=(const ObjectModifier&) = default;
};
