// The units package "units.sss": the town's people (skinned meshes on a biped
// skeleton with their key-framed clips), the two hats, the hidden material
// carriers, the points of interest people turn to look at and the hidden walk
// surface "Unit_walk01" the people move on; and the walk grid file
// "Unit_walk01.bin" cast onto that surface.
//
// People: eleven base people, "Unit_f01".."f04" (women), "Unit_m01".."m03"
// (men), "Unit_k01".."k04" (children; "k01" and "k04" carry the children's
// clip table with a run). Each one is a model dummy "<base>_Dummy01" with
// the skinned mesh "<base>" (rest pose facing -Y, the same pose as frame 0
// of every bone, which is where the engine takes the bind pose from) and the
// skeleton under "<base>_Bip01" ("<base>_Bip01 Pelvis", "... R Hand" and so
// on, names with a blank as the animation events expect) beside it. The
// mesh wears "<base> 01"; the carrier "<base>_mat01" holds "<base> 02" and
// "<base> 03", the skins clones are dressed in.
//
// Clips (frames at 1/30 s, one key per bone where its motion bends):
// Look1 0-36, Look2 37-73, Stand 74-79, Open 80-150, Knock 151-201, Talk1
// 202-242, Talk2 243-293, Talk3 294-354, Walk 355-391 (children 355-379, then
// Run 380-396). Walk and run end in the pose they start with, so they loop
// without a jump; the others start and end at rest, so blends in and out of
// them are smooth.
#pragma once

#include "Content.h"

#include <array>
#include <string>
#include <vector>

namespace SceneGen {

// The eleven base names in the script's order.
const std::vector<std::string>& PeopleNames();
// True for the children who use the children's clip table.
bool IsRunningChild(const std::string& base);

// The points of interest and the distances within which people look at them.
struct LookAtPoint
{
    const char* name;
    float distance;   // scene units
};
const std::array<LookAtPoint, 4>& LookAtPoints();

// Builds the whole units package into `units`, placing things by the town
// already built in `town` (ground, building plans, doors).
void BuildUnits(const CContent& town, CContent& units);

} // namespace SceneGen
