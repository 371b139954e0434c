// Helpers shared by the prop files; not for other parts of the tool.
#pragma once

#include "Content.h"
#include "Layout.h"

namespace SceneGen {

// A point on the ground (metres in, scene units out), lifted by `above` metres.
inline V3 OnGround(float x, float y, float above = 0.0f)
{
    return M3(x, y, GroundHeight(x, y) + above);
}

// Models drawn at a place: the builder's transform moves them there.
struct Placer
{
    CMeshBuilder& b;
    Placer(CMeshBuilder& builder, V3 at, float yaw) : b(builder) { b.SetTransform(Mul(RotZ(yaw), Move(at))); }
    ~Placer() { b.SetTransform(ScenePackWriter::Identity()); }
};

void Pumpkin(CMeshBuilder& b, V3 centre, float radius, bool lit);
void Ghost(CMeshBuilder& b, V3 centre, float size);
void Skull(CMeshBuilder& b, CMeshBuilder* glow, V3 centre, float size);

// Street lamps, square lamps and coloured sphere lamps with their lights.
void BuildLamps(CContent& content);
// Graveyard, pumpkins, ghosts, flames and smoke.
void BuildHalloween(CContent& content);
// Boats, ropes, flag, raven, bats, mast, water tower, fountain, benches, bins,
// mailbox, signs, telephone box, railings, dummies, grass.
void BuildFurniture(CContent& content);

} // namespace SceneGen
